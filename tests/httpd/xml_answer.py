#!/usr/bin/env python3
# Reads one XML answer of tevhttpd's callbook endpoints from the file named
# by the first argument with a real XML parser and prints it as JSON:
#   {"root": tag, "ns": namespace, "version": attribute,
#    "record": {element: text} of <Callsign> or <search> (null when none),
#    "session": {element: text} of <Session> or <session> (null when none)}
# Exits 1, with the parser's message, when the answer is not well-formed.
import json
import sys
import xml.etree.ElementTree as ET


def split(tag):
    if tag.startswith("{"):
        ns, _, local = tag[1:].partition("}")
        return ns, local
    return "", tag


def children(node):
    out = {}
    for child in node:
        name = split(child.tag)[1]
        if name in out:
            raise ValueError("element repeated: " + name)
        out[name] = child.text or ""
    return out


def main():
    try:
        root = ET.parse(sys.argv[1]).getroot()
        ns, name = split(root.tag)
        answer = {"root": name, "ns": ns, "version": root.get("version"), "record": None, "session": None}
        for child in root:
            local = split(child.tag)[1]
            if local in ("Callsign", "search"):
                answer["record"] = children(child)
            elif local in ("Session", "session"):
                answer["session"] = children(child)
            else:
                raise ValueError("unexpected element: " + local)
    except (ET.ParseError, ValueError) as e:
        print(str(e), file=sys.stderr)
        return 1
    print(json.dumps(answer))
    return 0


sys.exit(main())
