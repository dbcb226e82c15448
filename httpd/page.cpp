/*
 * Holds the browser front end as constant texts: a page skeleton, its style sheet and the script
 * that fills it in. The HTML loads the other two from /tev.css and /tev.js, and the script finds
 * elements by id and sets classes the style sheet knows, so an id or class has to change in all of
 * them together. Once the page is parsed, the script asks for the status line's data, then turns
 * form submissions into requests under /api/v1/ and builds cards and tables from the JSON answers.
 * A 503 marks the status line as down; the next request that succeeds asks for the info again,
 * which clears the mark.
 */
#include "httpd/page.h"

namespace tev::httpd {

// The raw string keeps quotes and line breaks as written and ends only at the closing delimiter
// with HTML in it, which must therefore not occur in the text. The result blocks start empty, and
// their tabindex of -1 lets the script's focus() reach them without adding a Tab stop. Both pagers
// use the same id endings (-pages, -prev, -page, -next) after name or town, because showPager
// builds the ids from that prefix. The size options carry no value attribute, so their text is
// what the script parses as the page size and has to stay a plain number.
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
<form id="loc-form" autocomplete="off">
<label for="loc-input">Your locator</label>
<input id="loc-input" maxlength="6" size="7" spellcheck="false" aria-describedby="loc-note">
<button type="submit">Keep</button>
<span id="loc-note">kept in this browser; gives distance and bearing on each card</span>
</form>
<p id="loc-error" class="error" role="alert" hidden></p>
</header>
<main>
<section aria-labelledby="call-h">
<h2 id="call-h">Call sign</h2>
<form id="call-form" autocomplete="off">
<label for="call-input">Call sign</label>
<input id="call-input" name="call" maxlength="16" autocapitalize="characters" spellcheck="false" required>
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
<label for="name-size">Per page</label>
<select id="name-size"><option>10</option><option selected>25</option><option>50</option><option>100</option></select>
<label class="check"><input id="name-canada" type="checkbox"> Canada</label>
<button type="submit">Search</button>
</form>
<p id="name-error" class="error" role="alert" hidden></p>
<div id="name-result" tabindex="-1" aria-live="polite"></div>
<nav id="name-pages" aria-label="Name search pages" hidden>
<button id="name-prev" type="button">Previous page</button>
<span id="name-page"></span>
<button id="name-next" type="button">Next page</button>
</nav>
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

// The [hidden] rule needs its !important: nav and the other flex boxes set display themselves,
// which would otherwise beat the browser's own rule for the hidden attribute and show an empty
// pager. Inputs without a type are shown in capitals, but text-transform leaves their value as
// typed, so the script upper-cases the call sign itself; the #loc-input rule wins by its id and
// shows a locator such as FN31pr in its own case. Table cells do not wrap, so .scroll lets a wide
// listing move sideways within its own box. Below 30rem the label and value columns of a card
// become one.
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
nav{display:flex;gap:.75rem;align-items:center;flex-wrap:wrap}
[hidden]{display:none!important}
#loc-input{text-transform:none}
#loc-note{color:#555;font-size:.9rem}
.card{border:1px solid #bbb;border-radius:.4rem;padding:.75rem 1rem;margin:.75rem 0;max-width:40rem}
.card h3{font-size:2.2rem;letter-spacing:.05em;margin:0 0 .25rem;font-family:ui-monospace,monospace}
.card address{font-style:normal;margin:.25rem 0 .5rem;white-space:pre-line;overflow-wrap:anywhere}
.card .note{color:#555;font-size:.9rem}
details{margin:.5rem 0}
summary{cursor:pointer;font-weight:600}
textarea{width:100%;font:13px/1.3 ui-monospace,monospace}
.tools{display:flex;gap:.6rem;flex-wrap:wrap;align-items:center;margin:.5rem 0}
@media (max-width:30rem){dl{grid-template-columns:1fr}dt{margin-top:.4rem}}
)CSS";

// Backslash escapes here reach the browser untouched, since the string is raw. A call submission
// only sets location.hash, and hashchange runs lookUp, so links, history and the form share one
// path; an unchanged hash fires no event, hence the direct call. In ask, the fetch failure handler
// is the second argument of then, so it does not replace errors thrown for HTTP statuses. Paging
// reuses the names or town object saved at submit, not the fields as edited since. locatorCentre
// adds half a square: FN31pr gives lon -180+100+6+1.25+0.0417 = -72.7083 and lat
// -90+130+1+0.7083+0.0208 = 41.7292.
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

  function fullName(r) {
    return [r.given_name, r.initial, r.surname].filter(function (x) { return x; }).join(' ');
  }
  function townLine(r) {
    var t = r.city || '';
    if (r.state) t += (t ? ', ' : '') + r.state;
    if (r.postal_code) t += (t ? ' ' : '') + r.postal_code;
    return t;
  }

  // The user's Maidenhead locator (4 or 6 characters), kept in localStorage.
  var LOC_KEY = 'tev.locator';
  function storedLocator() {
    try { return localStorage.getItem(LOC_KEY) || ''; } catch (e) { return ''; }
  }
  // The centre of a locator's square as [lat, lon] in degrees, or null.
  function locatorCentre(loc) {
    if (!/^[A-Ra-r]{2}[0-9]{2}([A-Xa-x]{2})?$/.test(loc)) return null;
    var u = loc.toUpperCase();
    var lon = -180 + (u.charCodeAt(0) - 65) * 20 + (u.charCodeAt(2) - 48) * 2;
    var lat = -90 + (u.charCodeAt(1) - 65) * 10 + (u.charCodeAt(3) - 48);
    if (u.length === 6) {
      lon += (u.charCodeAt(4) - 65) * 5 / 60 + 2.5 / 60;
      lat += (u.charCodeAt(5) - 65) * 2.5 / 60 + 1.25 / 60;
    } else {
      lon += 1;
      lat += 0.5;
    }
    return [lat, lon];
  }
  // Great circle distance (km, mean radius 6371 km) and short-path bearing
  // (degrees from true north) from a to b.
  function pathTo(a, b) {
    var rad = Math.PI / 180;
    var p1 = a[0] * rad, p2 = b[0] * rad, dl = (b[1] - a[1]) * rad;
    var h = Math.pow(Math.sin((p2 - p1) / 2), 2) + Math.cos(p1) * Math.cos(p2) * Math.pow(Math.sin(dl / 2), 2);
    var km = 2 * 6371 * Math.asin(Math.min(1, Math.sqrt(h)));
    var y = Math.sin(dl) * Math.cos(p2);
    var x = Math.cos(p1) * Math.sin(p2) - Math.sin(p1) * Math.cos(p2) * Math.cos(dl);
    var deg = (Math.atan2(y, x) / rad + 360) % 360;
    return { km: km, bearing: deg };
  }
  function distanceText(r) {
    var loc = storedLocator();
    if (typeof r.lat !== 'number' || typeof r.lon !== 'number') return 'No position for this record.';
    var c = locatorCentre(loc);
    if (!c) return 'Give your locator above to see distance and bearing.';
    var p = pathTo(c, [r.lat, r.lon]);
    return Math.round(p.km).toLocaleString('en-US') + ' km, bearing ' + Math.round(p.bearing) % 360 +
      '\u00b0 (short path from the centre of ' + loc + ')';
  }
  function positionText(r) {
    var ns = r.lat >= 0 ? 'N' : 'S', ew = r.lon >= 0 ? 'E' : 'W';
    return Math.abs(r.lat).toFixed(4) + '\u00b0 ' + ns + ', ' + Math.abs(r.lon).toFixed(4) + '\u00b0 ' + ew;
  }

  // One ADIF record of a card: the fields a logger takes from a callbook.
  function adifOf(r) {
    var out = '';
    function add(name, v) {
      if (v === null || v === undefined || v === '') return;
      v = String(v);
      out += '<' + name + ':' + v.length + '>' + v + ' ';
    }
    add('CALL', r.call_sign);
    add('NAME', fullName(r));
    add('QTH', r.city);
    add('STATE', r.state);
    add('GRIDSQUARE', r.grid);
    add('COUNTRY', r.country);
    add('DXCC', r.dxcc);
    add('CQZ', r.cq_zone);
    add('ITUZ', r.itu_zone);
    add('CONT', r.continent);
    return out + '<EOR>\n';
  }

  function row(dl, label, key, value) {
    dl.appendChild(el('dt', label));
    var dd = el('dd', null, { 'data-field': key });
    if (value instanceof Node) dd.appendChild(value);
    else dd.textContent = shown(value);
    dl.appendChild(dd);
    return dd;
  }
  function span(key, v) { return el('span', v, { 'data-field': key }); }

  var shownRecord = null;
  function card(r, typed) {
    var c = el('article', null, { 'class': 'card', id: 'card', 'aria-labelledby': 'card-call' });
    var h = el('h3', null, { id: 'card-call' });
    h.appendChild(span('call_sign', r.call_sign));
    c.appendChild(h);
    if (typed && typed !== r.call_sign)
      c.appendChild(el('p', typed + ' is looked up by its home call ' + r.call_sign + '.', { 'class': 'note', id: 'card-home' }));
    // The mailing address as an envelope shows it.
    var adr = el('address', null, { id: 'card-address' });
    var name = el('span', null, { 'data-field': 'name' });
    [['given_name', r.given_name], ['initial', r.initial], ['surname', r.surname]].forEach(function (f) {
      if (!f[1]) return;
      if (name.firstChild) name.appendChild(document.createTextNode(' '));
      name.appendChild(span(f[0], f[1]));
    });
    adr.appendChild(name);
    if (r.street) { adr.appendChild(el('br')); adr.appendChild(span('street', r.street)); }
    var town = el('span', null, { 'data-field': 'town' });
    if (r.city) town.appendChild(span('city', r.city));
    if (r.state) { if (r.city) town.appendChild(document.createTextNode(', ')); town.appendChild(span('state', r.state)); }
    if (r.postal_code) { town.appendChild(document.createTextNode(' ')); town.appendChild(span('postal_code', r.postal_code)); }
    adr.appendChild(el('br'));
    adr.appendChild(town);
    c.appendChild(adr);

    var dl = el('dl', null, { id: 'record' });
    row(dl, 'Licence class', 'licence_class', r.licence_class ?
      r.licence_class + (r.licence_class_name ? ' (' + r.licence_class_name + ')' : '') : null);
    row(dl, 'Status', 'status', r.status === 'active' ? 'Active' : r.status === 'expired' ? 'Expired' : null);
    row(dl, 'Expires', 'expiration_date', r.expiration_date);
    row(dl, 'First licensed', 'first_licensed_date', r.first_licensed_date);
    row(dl, 'ZIP text', 'zip_text', r.zip_text);
    row(dl, 'Born', 'birth_year', r.birth_date || r.birth_year);
    row(dl, 'Grid', 'grid', r.grid);
    if (typeof r.lat === 'number' && typeof r.lon === 'number') {
      var pos = el('span');
      pos.appendChild(el('span', positionText(r)));
      pos.appendChild(el('span', ' \u2014 the centre of ZIP code ' + (r.postal_code || '') + ', not the station\u2019s address. ', { 'class': 'note' }));
      pos.appendChild(el('a', 'Map on OpenStreetMap', { id: 'card-map', rel: 'noreferrer noopener',
        href: 'https://www.openstreetmap.org/?mlat=' + r.lat.toFixed(6) + '&mlon=' + r.lon.toFixed(6) }));
      row(dl, 'Position', 'position', pos);
    } else {
      row(dl, 'Position', 'position', null);
    }
    row(dl, 'Distance', 'distance', distanceText(r));
    row(dl, 'DXCC entity', 'country', r.country ?
      r.country + (r.dxcc !== null && r.dxcc !== undefined ? ' (DXCC ' + r.dxcc + (r.continent ? ', ' + r.continent : '') + ')' : '') : null);
    row(dl, 'Zones', 'zones', r.cq_zone || r.itu_zone ? 'CQ ' + shown(r.cq_zone) + ', ITU ' + shown(r.itu_zone) : null);
    row(dl, 'UTC offset', 'utc_offset', typeof r.utc_offset === 'number' ?
      (r.utc_offset >= 0 ? '+' : '') + r.utc_offset + ' h' : null);
    row(dl, 'Previous call', 'xref', r.xref ? callLink(r.xref) : null);
    row(dl, 'Later call', 'xref_reverse', r.xref_reverse ? callLink(r.xref_reverse) : null);
    if (r.trustee) row(dl, 'Trustee', 'trustee', callLink(r.trustee));
    c.appendChild(dl);

    var fold = el('details', null, { id: 'card-details' });
    fold.appendChild(el('summary', 'Details'));
    var inner = el('dl');
    row(inner, 'Record number', 'record_number', r.record_number);
    row(inner, 'Name position', 'name_position', r.name_position);
    row(inner, 'Data base', 'database', r.database);
    row(inner, 'User data base', 'user_entry', r.user_entry);
    fold.appendChild(inner);
    c.appendChild(fold);

    var tools = el('div', null, { 'class': 'tools' });
    var copy = el('button', 'Copy as ADIF', { type: 'button', id: 'card-adif' });
    var box = el('textarea', null, { id: 'card-adif-text', rows: '3', readonly: '', 'aria-label': 'ADIF record', hidden: '' });
    copy.addEventListener('click', function () {
      box.value = adifOf(r);
      box.hidden = false;
      box.focus();
      box.select();
      if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(box.value).catch(function () {});
    });
    tools.appendChild(copy);
    c.appendChild(tools);
    c.appendChild(box);
    return c;
  }

  function lookUp(call) {
    var out = $('call-result');
    showError('call-error', null);
    clear(out);
    shownRecord = null;
    call = call.trim().toUpperCase();
    if (!call) return;
    $('call-input').value = call;
    ask('/api/v1/call/' + encodeURIComponent(call)).then(function (r) {
      clear(out);
      shownRecord = { r: r, typed: call };
      out.appendChild(card(r, call));
      out.focus();
    }, function (err) {
      if (err.status === 404) err = new Error('No licence holder has the call sign ' + call + '.');
      showError('call-error', err);
    });
  }

  // A listing as CSV (RFC 4180: every field quoted, quotes doubled, CRLF),
  // offered as a download made in the page (a data: URL).
  var CSV_KEYS = ['call_sign', 'licence_class', 'given_name', 'initial', 'surname', 'street', 'city', 'state',
    'postal_code', 'expiration_date'];
  function csvOf(records) {
    var q = function (v) { return '"' + (v === null || v === undefined ? '' : String(v)).replace(/"/g, '""') + '"'; };
    var lines = [CSV_KEYS.map(q).join(',')];
    records.forEach(function (r) { lines.push(CSV_KEYS.map(function (k) { return q(r[k]); }).join(',')); });
    return lines.join('\r\n') + '\r\n';
  }
  function csvLink(id, records, file) {
    var p = el('p', null, { 'class': 'tools' });
    p.appendChild(el('a', 'Download this page as CSV', { id: id, download: file,
      href: 'data:text/csv;charset=utf-8,' + encodeURIComponent(csvOf(records)) }));
    return p;
  }
  function count(n) { return n.toLocaleString('en-US'); }

  function recordTable(records) {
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

  // "1 - 25 of 12,191": the records of a page and the listing's total.
  function pageLabel(offset, n, total, none) {
    if (n === 0) return none;
    return count(offset + 1) + ' - ' + count(offset + n) + ' of ' + count(total);
  }
  // The pager of a listing: shown only when the listing has more than one page.
  function showPager(prefix, list, r) {
    $(prefix + '-page').textContent = 'Page ' + (Math.floor(list.offset / list.size) + 1) + ' of ' +
      count(Math.max(1, Math.ceil(r.total / list.size)));
    $(prefix + '-prev').disabled = list.offset === 0;
    $(prefix + '-next').disabled = !r.more;
    $(prefix + '-pages').hidden = list.offset === 0 && !r.more;
  }

  var names = null;
  function nameList(offset) {
    var out = $('name-result');
    showError('name-error', null);
    clear(out);
    $('name-pages').hidden = true;
    var q = new URLSearchParams();
    q.set('surname', names.surname);
    if (names.given) q.set('given', names.given);
    if (names.initial) q.set('initial', names.initial);
    q.set('canada', names.canada ? '1' : '0');
    q.set('limit', String(names.size));
    q.set('offset', String(offset));
    ask('/api/v1/name?' + q.toString()).then(function (r) {
      clear(out);
      names.offset = offset;
      if (r.total === 0) {
        nearestNames(out);
        return;
      }
      var n = r.records.length;
      out.appendChild(el('p', pageLabel(offset, n, r.total, 'No licence holders on this page.'), { id: 'name-count' }));
      if (n > 0) {
        out.appendChild(recordTable(r.records));
        out.appendChild(csvLink('name-csv', r.records, 'names-' + names.surname.toUpperCase() + '-' +
          (Math.floor(offset / names.size) + 1) + '.csv'));
      }
      showPager('name', names, r);
      out.focus();
    }, function (err) {
      clear(out);
      showError('name-error', err);
    });
  }
  // No holder of the name: the names nearest to where it would stand.
  function nearestNames(out) {
    var q = new URLSearchParams();
    q.set('surname', names.surname);
    if (names.given) q.set('given', names.given);
    if (names.initial) q.set('initial', names.initial);
    q.set('canada', names.canada ? '1' : '0');
    q.set('around', '5');
    ask('/api/v1/name?' + q.toString()).then(function (r) {
      clear(out);
      out.appendChild(el('p', 'No licence holder of this name; the names nearest to it in name order.', { id: 'name-count' }));
      if (r.records.length > 0) out.appendChild(recordTable(r.records));
      out.focus();
    }, function (err) {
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
      out.appendChild(el('p', pageLabel(offset, n, r.total, offset > 0 ? 'No licence holders on this page.' :
        'No licence holders in this town.'), { id: 'town-count' }));
      if (n > 0) {
        out.appendChild(recordTable(r.records));
        out.appendChild(csvLink('town-csv', r.records, 'town-' + town.city.toUpperCase() + '-' + town.state.toUpperCase() + '-' +
          (Math.floor(offset / town.size) + 1) + '.csv'));
      }
      showPager('town', town, r);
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
    $('name-form').addEventListener('submit', function (e) {
      e.preventDefault();
      names = { surname: $('name-surname').value.trim(), given: $('name-given').value.trim(),
        initial: $('name-initial').value.trim(), canada: $('name-canada').checked,
        size: parseInt($('name-size').value, 10), offset: 0 };
      nameList(0);
    });
    $('name-prev').addEventListener('click', function () { nameList(Math.max(0, names.offset - names.size)); });
    $('name-next').addEventListener('click', function () { nameList(names.offset + names.size); });
    $('town-form').addEventListener('submit', function (e) {
      e.preventDefault();
      town = { city: $('town-city').value.trim(), state: $('town-state').value.trim(),
        canada: $('town-canada').checked, size: parseInt($('town-size').value, 10), offset: 0 };
      townList(0);
    });
    $('town-prev').addEventListener('click', function () { townList(Math.max(0, town.offset - town.size)); });
    $('town-next').addEventListener('click', function () { townList(town.offset + town.size); });
    $('loc-input').value = storedLocator();
    $('loc-form').addEventListener('submit', function (e) {
      e.preventDefault();
      var loc = $('loc-input').value.trim();
      if (loc && !locatorCentre(loc)) {
        showError('loc-error', new Error('A locator is two letters A to R, two digits and maybe two letters A to X (FN31pr).'));
        return;
      }
      showError('loc-error', null);
      try { if (loc) localStorage.setItem(LOC_KEY, loc); else localStorage.removeItem(LOC_KEY); } catch (err) {}
      if (shownRecord) {
        var d = document.querySelector('#card dd[data-field="distance"]');
        if (d) d.textContent = distanceText(shownRecord.r);
      }
    });
    window.addEventListener('hashchange', fromHash);
    info();
    fromHash();
  });
})();
)JS";

}  // namespace tev::httpd
