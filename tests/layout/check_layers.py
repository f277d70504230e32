#!/usr/bin/env python3
"""Checks the source tree's layering from its #include lines.

- no include cycle between files;
- only platform/ includes the operating system's headers, D-Bus, message boxes or the
  concrete platform classes, and only platform/ names /proc;
- each layer includes only the layers below it:
  windows and app -> settings -> toolkit -> platform (linux/ included);
- includes are written from src/, never with "..": the build gives each layer's library only its
  own include root, and a "../" from the including file's folder would get round it.

Usage: check_layers.py SRC_DIR   (exit 1 and one line per fault when a rule is broken)
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SYSTEM_HEADERS = re.compile(
    r'^(sys/.*|unistd\.h|fcntl\.h|dirent\.h|poll\.h|signal\.h|QtDBus/.*|QDBus.*|QMessageBox)$')
PLATFORM_ONLY = re.compile(r'^platform/(linux/.*|QtDialogs\.h)$')
# What each folder may include from the tree; the windows and the registry share one layer.
WINDOWS = {'app', 'gauge', 'panel', 'alarms', 'about'}
ALLOWED = {
    'platform': {'platform'},
    'toolkit': {'platform', 'toolkit'},
    'settings': {'platform', 'settings'},
    **{w: {'platform', 'toolkit', 'settings'} | WINDOWS for w in WINDOWS},
}


def layer(rel):
    return rel.split('/')[0] if '/' in rel else None


def check(src):
    faults = []
    graph = {}
    files = sorted(p for p in src.rglob('*') if p.suffix in ('.h', '.cpp'))
    for path in files:
        rel = path.relative_to(src).as_posix()
        text = path.read_text(encoding='utf-8')
        graph[rel] = []
        own = layer(rel)
        for kind, name in INCLUDE.findall(text):
            if kind == '"' and '..' in name.split('/'):
                faults.append(f'{rel}: includes {name} by a relative path')
            local = kind == '"' and (src / name).is_file()
            if local:
                graph[rel].append(name)
            platform_header = SYSTEM_HEADERS.match(name) or (local and PLATFORM_ONLY.match(name))
            if own != 'platform' and platform_header:
                faults.append(f'{rel}: includes platform header {name}')
            if local and own in ALLOWED and layer(name) not in ALLOWED[own]:
                faults.append(f'{rel}: {own}/ must not include {name}')
        if own != 'platform' and '/proc' in text:
            faults.append(f'{rel}: names /proc outside platform/')
    faults += [f'include cycle: {" -> ".join(c)}' for c in cycles(graph)]
    return faults


def cycles(graph):
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == 'open':
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 'done'

    for node in graph:
        if node not in state:
            visit(node)
    return found


def main():
    faults = check(Path(sys.argv[1]))
    for f in faults:
        print(f)
    if not faults:
        print('layers ok')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
