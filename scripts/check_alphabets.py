#!/usr/bin/python3
"""Fails when a text of the program holds a letter of the wrong alphabet.

A Cyrillic letter and its Latin look-alike draw the same, so a slip of the
keyboard layout passes every eye, yet search, sorting and screen readers see
another word. The check reads the string literals of src/ and the translations
of resources/translations/*.ts and finds:
- a word whose letters come from both alphabets ("Time сonstant");
- a single lower-case letter with a look-alike in the other alphabet, standing
  among words of that other alphabet only ("мм/c" with a Latin "c"), or foreign
  to the language of its translation. A Russian translation may use Cyrillic
  letters freely, an English one Latin letters. An upper-case letter alone is a
  symbol ("T, мс"), and a letter between digits ("3x6") a sign of dimensions.

Texts that files carry and their readers match keep their letters; each is
listed in EXCEPTIONS with its file and the part of the text that holds it. An
exception that no longer excuses anything is a fault too, so the list stays
exact.

    check_alphabets.py --root DIR
    check_alphabets.py --self-test

Prints one line per fault as file:line: message, exits 1 when there is any.
"""

import argparse
import os
import sys
import tempfile
import unicodedata
from xml.parsers import expat

# Written into report files as they have always been; readers of those files may
# match the headers letter for letter.
EXCEPTIONS = [
    ('src/viewer/report/SpectralReportWorkbook.cpp', 'Cумма всех значений'),
    ('src/viewer/report/SpectralReportWorkbook.cpp', 'Aмплитуда сигнала'),
    ('src/viewer/report/SpectralReportWorkbook.cpp', 'Начало, c'),
    ('src/tracking/viewer/QuendorRecordViewer.cpp', 'Время, c'),
]

LATIN = 'Latin'
CYRILLIC = 'Cyrillic'
# Each letter and the letter of the other alphabet that looks like it.
LOOK_ALIKES = dict(pair for a, b in zip('acehijopsxyABCEHIJKMOPSTX', 'асеһіјорѕхуАВСЕНІЈКМОРЅТХ')
                   for pair in ((a, b), (b, a)))
LANGUAGES = {'ru': CYRILLIC, 'en': LATIN}
LANGUAGE_NAMES = {CYRILLIC: 'a Russian', LATIN: 'an English'}
ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '0': '\0', 'a': '\a', 'b': '\b', 'f': '\f',
           'v': '\v', '\\': '\\', '"': '"', "'": "'", '?': '?'}


def alphabet(letter):
    name = unicodedata.name(letter, '')
    if name.startswith('LATIN'):
        return LATIN
    if name.startswith('CYRILLIC'):
        return CYRILLIC
    return None


def words(text):
    """(start, end) of every run of letters."""
    start = None
    for i, char in enumerate(text + ' '):
        if char.isalpha():
            if start is None:
                start = i
        elif start is not None:
            yield start, i
            start = None


def faults_of(text, native=None):
    """(start, end, message) of each wrong letter of one text; native is the alphabet
    the text's language writes in, None for a source text of either language."""
    found = []
    lone = []
    scripts = set()
    for start, end in words(text):
        word = text[start:end]
        kinds = {alphabet(c) for c in word} - {None}
        if len(kinds) > 1:
            found.append((start, end, 'letters of both alphabets in "%s"' % word))
            continue
        between_digits = (start > 0 and text[start - 1].isdigit()
                          and end < len(text) and text[end].isdigit())
        if len(word) == 1 and word.islower() and word in LOOK_ALIKES and not between_digits:
            lone.append((start, end, kinds.pop()))
        else:
            scripts |= kinds
    for start, end, kind in lone:
        # A translation's language tells which alphabet is foreign to it; a source text
        # may be in either language, and its words tell.
        if kind == native:
            continue
        if native:
            found.append((start, end, 'the %s letter "%s" in %s text'
                          % (kind, text[start:end], LANGUAGE_NAMES[native])))
        elif scripts and kind not in scripts:
            found.append((start, end, 'the %s letter "%s" among %s words'
                          % (kind, text[start:end], ' and '.join(sorted(scripts)))))
    return found


def literals(source):
    """(line, text) of every string literal of C++ source, escapes decoded, comments
    and character literals skipped."""
    i = 0
    line = 1
    n = len(source)
    while i < n:
        char = source[i]
        if char == '\n':
            line += 1
            i += 1
        elif source.startswith('//', i):
            end = source.find('\n', i)
            i = n if end < 0 else end
        elif source.startswith('/*', i):
            end = source.find('*/', i + 2)
            end = n if end < 0 else end + 2
            line += source.count('\n', i, end)
            i = end
        elif char == "'":
            # A digit separator, as in 1'000, not a character literal as in L'a'.
            if (i > 0 and source[i - 1].isalnum() and i + 2 < n and source[i + 1] != '\\'
                    and source[i + 2] != "'"):
                i += 1
                continue
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == '\\' else 1
            i = j + 1
        elif char == 'R' and source.startswith('R"', i) and (i == 0 or not
                                                           source[i - 1].isalnum()
                                                           or source[i - 1] in 'uU8L'):
            open_end = source.find('(', i + 2)
            delimiter = ')' + source[i + 2:open_end] + '"'
            close = source.find(delimiter, open_end)
            close = n if close < 0 else close
            yield line, source[open_end + 1:close]
            line += source.count('\n', i, close)
            i = close + len(delimiter)
        elif char == '"':
            j = i + 1
            text = []
            while j < n and source[j] != '"' and source[j] != '\n':
                if source[j] == '\\' and j + 1 < n:
                    nxt = source[j + 1]
                    if nxt in 'xuU':
                        text.append(' ')
                        j += 2
                        while j < n and source[j] in '0123456789abcdefABCDEF':
                            j += 1
                        continue
                    text.append(ESCAPES.get(nxt, ' '))
                    j += 2
                else:
                    text.append(source[j])
                    j += 1
            yield line, ''.join(text)
            i = j + 1
        else:
            i += 1


def source_texts(root):
    src = os.path.join(root, 'src')
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8') as f:
                content = f.read()
            for line, text in literals(content):
                yield os.path.relpath(path, root), line, text, None


def translation_texts(root):
    folder = os.path.join(root, 'resources', 'translations')
    if not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        if name.endswith('.ts'):
            path = os.path.join(folder, name)
            for line, text, native in translations(path):
                yield os.path.relpath(path, root), line, text, native


def translations(path):
    """(line, text, alphabet of the file's language) of every translation and plural
    form of a .ts file."""
    found = []
    state = {'native': None, 'open': None}
    parser = expat.ParserCreate()

    def start(tag, attributes):
        if tag == 'TS':
            state['native'] = LANGUAGES.get(attributes.get('language', '')[:2])
        elif tag in ('translation', 'numerusform'):
            state['open'] = [parser.CurrentLineNumber, '']

    def end(tag):
        if tag in ('translation', 'numerusform') and state['open']:
            line, text = state['open']
            if text.strip():
                found.append((line, text, state['native']))
            state['open'] = None

    def data(text):
        if state['open']:
            state['open'][1] += text

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = data
    with open(path, 'rb') as f:
        parser.ParseFile(f)
    return found


def check(root):
    faults = []
    used = set()
    texts = list(source_texts(root)) + list(translation_texts(root))
    for path, line, text, native in texts:
        for start, end, message in faults_of(text, native):
            excused = False
            for index, (where, part) in enumerate(EXCEPTIONS):
                if where != path:
                    continue
                at = text.find(part)
                while at >= 0 and not excused:
                    if at <= start and end <= at + len(part):
                        excused = True
                        used.add(index)
                    at = text.find(part, at + 1)
            if not excused:
                faults.append('%s:%d: %s' % (path, line, message))
    for index, (where, part) in enumerate(EXCEPTIONS):
        if index not in used and os.path.exists(os.path.join(root, where)):
            faults.append('%s: the exception "%s" excuses nothing any more' % (where, part))
    return len(texts), faults


def self_test():
    """A small tree with each kind of slip, texts that are right, a file text that an
    exception keeps and an exception that has nothing left to excuse."""
    source = ('// A comment may say "C\u0443\u043c\u043c\u0430" without harm.\n'
              'const char* a = "Time \u0441onstant";\n'
              'const char* b = "\u0412\u0440\u0435\u043c\u044f, c";\n'
              'const char* c = "Grid3x6 \u041a\u043b\u0435\u0442\u043a\u0430 2x2";\n'
              'const char* d = "\u0412\u0441\u0435\\n\u041f\u0440"\n'
              '    "\u043e\u0434\u043e\u043b\u0436\u0438\u0442\u044c? \u043c\u043c/g";\n'
              "int e = 1'000; char f = '\u0441';\n"
              'const char* g = R"(\u0421ount)";\n'
              'const char* h = "\u0421\u0443\u043c\u043c\u0430 - C\u0443\u043c\u043c\u0430";\n')
    ts = ('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n'
          '<TS version="2.1" language="%s">\n<context><name>Generic</name>\n'
          '<message><source>mm/s</source><translation>%s</translation></message>\n'
          '<message><source>dps</source><translation>\u00b11000 dps (\u00b0/\u0441)'
          '</translation></message>\n'
          '<message numerus="yes"><source>%%n s</source><translation>\n'
          '<numerusform>%%n \u0441</numerusform>\n<numerusform>%%n c</numerusform>\n'
          '</translation></message>\n</context>\n</TS>\n')
    global EXCEPTIONS
    kept = EXCEPTIONS
    EXCEPTIONS = [('src/core/Probe.cpp', 'C\u0443\u043c\u043c\u0430'),
                  ('src/core/Gone.cpp', 'Text'),
                  ('src/core/Probe.cpp', 'no longer here')]
    try:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'src', 'core'))
            os.makedirs(os.path.join(root, 'resources', 'translations'))
            with open(os.path.join(root, 'src', 'core', 'Probe.cpp'), 'w',
                      encoding='utf-8') as f:
                f.write(source)
            for name, language, unit in (('core_ru-RU.ts', 'ru_RU', '\u043c\u043c/c'),
                                         ('core_en-US.ts', 'en_US', 'mm/\u0441')):
                with open(os.path.join(root, 'resources', 'translations', name), 'w',
                          encoding='utf-8') as f:
                    f.write(ts % (language, unit))
            count, faults = check(root)
    finally:
        EXCEPTIONS = kept
    expected = [
        'src/core/Probe.cpp:2: letters of both alphabets in "\u0441onstant"',
        'src/core/Probe.cpp:3: the Latin letter "c" among Cyrillic words',
        'src/core/Probe.cpp:8: letters of both alphabets in "\u0421ount"',
        'resources/translations/core_en-US.ts:5: the Cyrillic letter "\u0441" in an '
        'English text',
        'resources/translations/core_en-US.ts:6: the Cyrillic letter "\u0441" in an '
        'English text',
        'resources/translations/core_en-US.ts:8: the Cyrillic letter "\u0441" in an '
        'English text',
        'resources/translations/core_ru-RU.ts:5: the Latin letter "c" in a Russian text',
        'resources/translations/core_ru-RU.ts:9: the Latin letter "c" in a Russian text',
        'src/core/Probe.cpp: the exception "no longer here" excuses nothing any more',
    ]
    if count != 15 or faults != expected:
        print('alphabet check self-test failed on %d texts:' % count)
        for fault in faults:
            print('  found    ' + fault)
        for fault in expected:
            print('  expected ' + fault)
        return 1
    print('alphabet check self-test passed')
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root')
    parser.add_argument('--self-test', action='store_true')
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.root:
        parser.error('--root is needed')
    count, faults = check(args.root)
    for fault in faults:
        print(fault)
    if faults:
        print('%d letters of the wrong alphabet among %d texts: type them in the alphabet '
              'of their words, or list a text that a file must keep in EXCEPTIONS'
              % (len(faults), count))
        return 1
    print('no letter of the wrong alphabet among %d texts' % count)
    return 0


if __name__ == '__main__':
    sys.exit(main())
