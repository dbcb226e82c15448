#include "httpd/page.h"

namespace tev::httpd {

const char page_html[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>TEV call sign data base</title>
<link rel="stylesheet" href="/tev.css">
<script src="/tev.js" defer></script>
</head>
<body>
<header>
<h1>TEV call sign data base</h1>
<p id="status" role="status" aria-live="polite">Asking the service&hellip;</p>
</header>
<main>
<section aria-labelledby="call-h">
<h2 id="call-h">Call sign</h2>
<form id="call-form" autocomplete="off">
<label for="call-input">Call sign</label>
<input id="call-input" name="call" maxlength="6" autocapitalize="characters" spellcheck="false" required>
<button type="submit">Look up</button>
</form>
<p id="call-error" class="error" role="alert" hidden></p>
<div id="call-result" tabindex="-1" aria-live="polite"></div>
</section>

<section aria-labelledby="name-h">
<h2 id="name-h">Name search</h2>
<form id="name-form" autocomplete="off">
<label for="name-surname">Surname</label>
<input id="name-surname" maxlength="24" autocapitalize="characters" spellcheck="false" required>
<label for="name-given">Given name</label>
<input id="name-given" maxlength="11" autocapitalize="characters" spellcheck="false">
<label for="name-initial">Initial</label>
<input id="name-initial" maxlength="1" size="2" autocapitalize="characters" spellcheck="false">
<label for="name-around">Neighbours</label>
<select id="name-around"><option>0</option><option>2</option><option selected>5</option><option>10</option><option>25</option></select>
<label class="check"><input id="name-canada" type="checkbox"> Canada</label>
<button type="submit">Search</button>
</form>
<p id="name-error" class="error" role="alert" hidden></p>
<div id="name-result" tabindex="-1" aria-live="polite"></div>
</section>

<section aria-labelledby="town-h">
<h2 id="town-h">Town listing</h2>
<form id="town-form" autocomplete="off">
<label for="town-city">City</label>
<input id="town-city" maxlength="20" autocapitalize="characters" spellcheck="false" required>
<label for="town-state">State</label>
<input id="town-state" maxlength="2" size="3" autocapitalize="characters" spellcheck="false" required>
<label for="town-size">Per page</label>
<select id="town-size"><option>10</option><option selected>25</option><option>50</option><option>100</option></select>
<label class="check"><input id="town-canada" type="checkbox"> Canada</label>
<button type="submit">List</button>
</form>
<p id="town-error" class="error" role="alert" hidden></p>
<div id="town-result" tabindex="-1" aria-live="polite"></div>
<nav id="town-pages" aria-label="Town listing pages" hidden>
<button id="town-prev" type="button">Previous page</button>
<span id="town-page"></span>
<button id="town-next" type="button">Next page</button>
</nav>
</section>
</main>
<footer><p>HamDB form: <code>/v1/CALL/json/APP</code>, <code>/v1/CALL/xml/APP</code>. JSON API under <code>/api/v1/</code>.</p></footer>
</body>
</html>
)HTML";

const char page_css[] = R"CSS(*{box-sizing:border-box}
body{font:16px/1.45 system-ui,sans-serif;margin:0 auto;padding:0 1rem 2rem;max-width:60rem;color:#111;background:#fff}
h1{font-size:1.5rem;margin:1rem 0 .25rem}
h2{font-size:1.2rem;margin:1.5rem 0 .5rem;border-bottom:1px solid #ccc}
form{display:flex;flex-wrap:wrap;gap:.4rem .6rem;align-items:center}
label{font-weight:600}
label.check{font-weight:normal}
input,select,button{font:inherit;padding:.3rem .5rem;min-height:2.2rem}
input:not([type]){text-transform:uppercase;max-width:100%}
button{cursor:pointer}
:focus-visible{outline:3px solid #1558d6;outline-offset:2px}
.error{color:#a00000;font-weight:600}
.down{background:#fff0f0;border:2px solid #a00000;padding:.5rem;color:#a00000;font-weight:600}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.15rem 1rem;margin:.75rem 0}
dt{font-weight:600}
dd{margin:0;overflow-wrap:anywhere}
.scroll{overflow-x:auto}
table{border-collapse:collapse;margin:.75rem 0;min-width:100%}
th,td{text-align:left;padding:.2rem .5rem;border-bottom:1px solid #ddd;white-space:nowrap}
tr.found{background:#fff6c8;font-weight:600}
nav{display:flex;gap:.75rem;align-items:center;flex-wrap:wrap}
[hidden]{display:none!important}
@media (max-width:30rem){dl{grid-template-columns:1fr}dt{margin-top:.4rem}}
)CSS";

const char page_js[] = R"JS('use strict';
// Every text from the service goes into the page as a text node.
(function () {
  var $ = function (id) { return document.getElementById(id); };
  var DOWN = 'The TEV service is not running. Start TEVAPI and try again.';

  function el(tag, text, attrs) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (attrs) Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    return e;
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
  function shown(v) { return v === null || v === undefined || v === '' ? '\u2014' : String(v); }

  function setStatus(text, down) {
    var s = $('status');
    s.textContent = text;
    s.className = down ? 'down' : '';
  }

  function ask(url) {
    return fetch(url, { headers: { Accept: 'application/json' } }).then(function (res) {
      return res.json().catch(function () { return {}; }).then(function (body) {
        if (res.status === 503) {
          setStatus(DOWN, true);
          throw new Error(DOWN);
        }
        if (!res.ok) {
          var e = new Error(body && body.error ? body.error : 'HTTP ' + res.status);
          e.status = res.status;
          throw e;
        }
        if ($('status').className === 'down' && url !== '/api/v1/info') info();
        return body;
      });
    }, function () {
      throw new Error('The TEV server cannot be reached.');
    });
  }

  function showError(id, err) {
    var p = $(id);
    p.textContent = err ? err.message : '';
    p.hidden = !err;
  }

  function callLink(call) {
    var a = el('a', call, { href: '#call=' + encodeURIComponent(call) });
    return a;
  }

  var FIELDS = [
    ['call_sign', 'Call sign'], ['database', 'Data base'], ['licence_class', 'Licence class'],
    ['surname', 'Surname'], ['given_name', 'Given name'], ['initial', 'Initial'],
    ['street', 'Street'], ['city', 'City'], ['state', 'State'], ['postal_code', 'Postal code'],
    ['zip_text', 'ZIP text'], ['birth_year', 'Birth year'], ['birth_date', 'Birth date'],
    ['expiration_date', 'Expires'], ['first_licensed_date', 'First licensed'],
    ['user_entry', 'User data base'], ['record_number', 'Record number'],
    ['name_position', 'Name position'], ['xref', 'Linked call'], ['xref_reverse', 'Linked from']
  ];

  function recordList(r) {
    var dl = el('dl', null, { id: 'record' });
    FIELDS.forEach(function (f) {
      var key = f[0];
      dl.appendChild(el('dt', f[1]));
      var dd = el('dd', null, { 'data-field': key });
      var v = r[key];
      if ((key === 'xref' || key === 'xref_reverse') && v) {
        dd.appendChild(callLink(v));
      } else if (key === 'licence_class' && v) {
        dd.textContent = v + (r.licence_class_name ? ' (' + r.licence_class_name + ')' : '');
      } else {
        dd.textContent = shown(v);
      }
      dl.appendChild(dd);
    });
    return dl;
  }

  function lookUp(call) {
    var out = $('call-result');
    showError('call-error', null);
    clear(out);
    call = call.trim().toUpperCase();
    if (!call) return;
    $('call-input').value = call;
    ask('/api/v1/call/' + encodeURIComponent(call)).then(function (r) {
      clear(out);
      out.appendChild(el('h3', r.call_sign));
      out.appendChild(recordList(r));
      out.focus();
    }, function (err) {
      if (err.status === 404) err = new Error('No licence holder has the call sign ' + call + '.');
      showError('call-error', err);
    });
  }

  function recordTable(records, foundAt) {
    var wrap = el('div', null, { 'class': 'scroll' });
    var t = el('table');
    var head = el('tr');
    ['Call sign', 'Name', 'Street', 'City', 'State', 'Postal code', 'Class'].forEach(function (h) {
      head.appendChild(el('th', h, { scope: 'col' }));
    });
    var thead = el('thead');
    thead.appendChild(head);
    t.appendChild(thead);
    var body = el('tbody');
    records.forEach(function (r) {
      var tr = el('tr');
      if (foundAt !== null && r.name_position === foundAt) {
        tr.className = 'found';
        tr.setAttribute('aria-current', 'true');
      }
      var c = el('td');
      c.appendChild(callLink(r.call_sign));
      tr.appendChild(c);
      var name = [r.given_name, r.initial, r.surname].filter(function (x) { return x; }).join(' ');
      [name, r.street, r.city, r.state, r.postal_code, r.licence_class].forEach(function (v) {
        tr.appendChild(el('td', shown(v)));
      });
      body.appendChild(tr);
    });
    t.appendChild(body);
    wrap.appendChild(t);
    return wrap;
  }

  function nameSearch() {
    var out = $('name-result');
    showError('name-error', null);
    clear(out);
    var q = new URLSearchParams();
    q.set('surname', $('name-surname').value.trim());
    if ($('name-given').value.trim()) q.set('given', $('name-given').value.trim());
    if ($('name-initial').value.trim()) q.set('initial', $('name-initial').value.trim());
    q.set('around', $('name-around').value);
    q.set('canada', $('name-canada').checked ? '1' : '0');
    ask('/api/v1/name?' + q.toString()).then(function (r) {
      clear(out);
      out.appendChild(el('p', r.found ? 'Found; its neighbours in name order around it.' :
        'No exact match; the names nearest to it in name order.'));
      out.appendChild(recordTable(r.records, r.found ? r.position : null));
      out.focus();
    }, function (err) {
      if (err.status === 404) err = new Error('No licence holder of this name.');
      showError('name-error', err);
    });
  }

  var town = null;
  function townList(offset) {
    var out = $('town-result');
    showError('town-error', null);
    clear(out);
    $('town-pages').hidden = true;
    var q = new URLSearchParams();
    q.set('city', town.city);
    q.set('state', town.state);
    q.set('canada', town.canada ? '1' : '0');
    q.set('limit', String(town.size));
    q.set('offset', String(offset));
    out.appendChild(el('p', 'Listing\u2026'));
    ask('/api/v1/town?' + q.toString()).then(function (r) {
      clear(out);
      town.offset = offset;
      var n = r.records.length;
      var label = n === 0 ? 'No licence holders' + (offset > 0 ? ' on this page.' : ' in this town.') :
        'Licence holders ' + (offset + 1) + ' to ' + (offset + n) + (r.more ? '' : ' (the last)');
      out.appendChild(el('p', label, { id: 'town-count' }));
      if (n > 0) out.appendChild(recordTable(r.records, null));
      $('town-page').textContent = 'Page ' + (Math.floor(offset / town.size) + 1);
      $('town-prev').disabled = offset === 0;
      $('town-next').disabled = !r.more;
      $('town-pages').hidden = offset === 0 && !r.more;
      out.focus();
    }, function (err) {
      clear(out);
      showError('town-error', err);
    });
  }

  function info() {
    ask('/api/v1/info').then(function (r) {
      var t = 'Data set ' + r.label + (r.description ? ' (' + r.description + ')' : '') + ': ' +
        r.main_records + ' records' + (r.canada_records !== null ? ', ' + r.canada_records + ' in Canada' : '') + '.';
      setStatus(t, false);
    }, function (err) {
      if ($('status').className !== 'down') setStatus(err.message, true);
    });
  }

  function fromHash() {
    var m = /^#call=(.*)$/.exec(location.hash);
    if (m) lookUp(decodeURIComponent(m[1]));
  }

  document.addEventListener('DOMContentLoaded', function () {
    $('call-form').addEventListener('submit', function (e) {
      e.preventDefault();
      var call = $('call-input').value.trim().toUpperCase();
      if (location.hash === '#call=' + encodeURIComponent(call)) lookUp(call);
      else location.hash = 'call=' + encodeURIComponent(call);
    });
    $('name-form').addEventListener('submit', function (e) { e.preventDefault(); nameSearch(); });
    $('town-form').addEventListener('submit', function (e) {
      e.preventDefault();
      town = { city: $('town-city').value.trim(), state: $('town-state').value.trim(),
        canada: $('town-canada').checked, size: parseInt($('town-size').value, 10), offset: 0 };
      townList(0);
    });
    $('town-prev').addEventListener('click', function () { townList(Math.max(0, town.offset - town.size)); });
    $('town-next').addEventListener('click', function () { townList(town.offset + town.size); });
    window.addEventListener('hashchange', fromHash);
    info();
    fromHash();
  });
})();
)JS";

}  // namespace tev::httpd
