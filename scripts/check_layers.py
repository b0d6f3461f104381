#!/usr/bin/python3
"""Fails when a source file of src/ includes a header of a layer it may not use.

A subsystem may include its own headers and those of the layers below it, and
only of layers its library links (directly or through its DEPS): a header-only
type of an unlinked layer would cross unseen by the linker.

    check_layers.py --root DIR --layers core widgets ... app
    check_layers.py --self-test

Prints one line per fault as file:line: message, exits 1 when there is any.
"""

import argparse
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
LIBRARY = re.compile(r'tarvex_add_library\s*\(\s*(\w+)([^)]*)\)', re.S)
TARGET = re.compile(r'\btarvex_(\w+)\b')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.cxx', '.c')


def declared_deps(src, layers):
    """Layer -> the layers its library names in its DEPS (the top layer links all)."""
    deps = {}
    for layer in layers:
        cmake = os.path.join(src, layer, 'CMakeLists.txt')
        if not os.path.isfile(cmake):
            continue
        with open(cmake, encoding='utf-8') as f:
            text = f.read()
        if 'tarvex_all' in text:
            deps[layer] = set(layers)
            continue
        found = set()
        for match in LIBRARY.finditer(text):
            if match.group(1) == layer:
                found |= {t for t in TARGET.findall(match.group(2)) if t in layers}
        deps[layer] = found
    return deps


def closure(deps, layer):
    seen = set()
    todo = [layer]
    while todo:
        for dep in deps.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def check(root, layers):
    src = os.path.join(root, 'src')
    rank = {layer: i for i, layer in enumerate(layers)}
    deps = declared_deps(src, layers)
    faults = []
    for layer in layers:
        folder = os.path.join(src, layer)
        if not os.path.isdir(folder):
            continue
        linked = closure(deps, layer)
        for dirpath, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                shown = os.path.relpath(path, root)
                with open(path, encoding='utf-8', errors='replace') as f:
                    lines = f.readlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    target = included.split('/')[0]
                    if '/' not in included or target not in rank or target == layer:
                        continue
                    if rank[target] > rank[layer]:
                        faults.append('%s:%d: includes %s, but %s lies above %s'
                                      % (shown, number, included, target, layer))
                    elif target not in linked:
                        faults.append('%s:%d: includes %s, but tarvex_%s does not link '
                                      'tarvex_%s (add it to DEPS)'
                                      % (shown, number, included, layer, target))
    return faults


def self_test():
    """The checker must find both kinds of fault in a small tree, and nothing else."""
    files = {
        'src/core/CMakeLists.txt': 'tarvex_add_library(core DEPS Qt6::Core)\n',
        'src/core/Base.h': '#pragma once\n#include <QString>\n',
        'src/core/Up.h': '#pragma once\n\n#include "files/Writer.h"\n',
        'src/signal/CMakeLists.txt': 'tarvex_add_library(signal DEPS Qt6::Core)\n',
        'src/signal/Filter.cpp': '#include "signal/Filter.h"\n#include "core/Base.h"\n',
        'src/files/CMakeLists.txt':
            'tarvex_add_library(files DEPS tarvex_signal\n    tarvex_core Qt6::Core)\n',
        'src/files/Writer.h': '#pragma once\n#include "signal/Filter.h"\n#include "core/Base.h"\n',
        'src/files/edf/Reader.cpp': '  #  include <files/Writer.h>\n#include "Reader.h"\n',
        'src/app/CMakeLists.txt': 'target_link_libraries(tarvex_app PUBLIC tarvex_all)\n',
        'src/app/main.cpp': '#include "files/Writer.h"\n#include "core/Base.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        faults = check(root, ['core', 'widgets', 'signal', 'files', 'app'])
    expected = [
        'src/core/Up.h:3: includes files/Writer.h, but files lies above core',
        'src/signal/Filter.cpp:2: includes core/Base.h, but tarvex_signal does not link '
        'tarvex_core (add it to DEPS)',
    ]
    if faults != expected:
        print('layer check self-test failed; found:')
        for fault in faults:
            print('  ' + fault)
        return 1
    print('layer check self-test passed')
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root')
    parser.add_argument('--layers', nargs='+')
    parser.add_argument('--self-test', action='store_true')
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.root or not args.layers:
        parser.error('--root and --layers are needed')
    faults = check(args.root, args.layers)
    for fault in faults:
        print(fault)
    if faults:
        print('%d include(s) cross the layers' % len(faults))
        return 1
    print('layers clean: %s' % ' < '.join(args.layers))
    return 0


if __name__ == '__main__':
    sys.exit(main())
