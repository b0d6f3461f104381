#!/usr/bin/python3
"""Fails when a text that src/ marks for translation has no Russian translation.

lupdate finds the texts the way the build's translators see them: tr() in its
class context, QCoreApplication::translate and QT_TRANSLATE_NOOP with their
literal contexts. Every one of them needs a finished translation in one of the
resources/translations/*_ru-RU.ts files. Texts that reach translate() only at
run time (settings metadata, page names) are checked by the settings table test.

    check_translations.py --root DIR --lupdate PATH
    check_translations.py --lupdate PATH --self-test

Prints one line per missing text as file:line: context "text", exits 1 when any.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LANGUAGE = 'ru-RU'


def messages(ts_path):
    """(context, source, comment) -> list of (translation element, [(file, line)])."""
    result = {}
    for context in ET.parse(ts_path).getroot().iter('context'):
        name = context.findtext('name') or ''
        for message in context.iter('message'):
            key = (name, message.findtext('source') or '', message.findtext('comment') or '')
            places = [(l.get('filename'), l.get('line')) for l in message.iter('location')]
            result.setdefault(key, []).append((message.find('translation'), places))
    return result


def finished(translation):
    if translation is None or translation.get('type') in ('obsolete', 'vanished'):
        return False
    forms = translation.findall('numerusform')
    if forms:
        return all((form.text or '').strip() for form in forms)
    return bool((translation.text or '').strip())


def translated_keys(root):
    """The keys with a finished translation, and the faults of keys that two files
    translate: differently, which one shows would depend on the loading order; alike,
    a later edit of one copy would make them differ."""
    texts = {}
    pattern = os.path.join(root, 'resources', 'translations', '*_%s.ts' % LANGUAGE)
    for path in sorted(glob.glob(pattern)):
        for key, entries in messages(path).items():
            for translation, _ in entries:
                if finished(translation):
                    texts.setdefault(key, {}).setdefault(translation.text or '', []).append(
                        os.path.basename(path))
    conflicts = []
    for (context, source, _), variants in sorted(texts.items()):
        files = sorted({f for names in variants.values() for f in names})
        if len(variants) > 1:
            conflicts.append('%s "%s" is translated differently in %s'
                             % (context, source, ', '.join(files)))
        elif len(files) > 1:
            conflicts.append('%s "%s" is translated in more than one file: %s'
                             % (context, source, ', '.join(files)))
    return set(texts), conflicts


def extract(root, lupdate, work):
    ts = os.path.join(work, 'extracted_%s.ts' % LANGUAGE)
    run = subprocess.run([lupdate, '-silent', '-no-obsolete', '-locations', 'absolute',
                          '-extensions', 'h,cpp', os.path.join(root, 'src'), '-ts', ts],
                         capture_output=True, text=True)
    if run.returncode != 0 or not os.path.isfile(ts):
        raise RuntimeError('lupdate failed (%d): %s' % (run.returncode, run.stderr.strip()))
    found = {}
    for key, entries in messages(ts).items():
        places = []
        for _, locations in entries:
            for filename, line in locations:
                path = os.path.normpath(os.path.join(work, filename or ''))
                places.append('%s:%s' % (os.path.relpath(path, root), line or '0'))
        found[key] = sorted(places)
    return found


def check(root, lupdate):
    with tempfile.TemporaryDirectory() as work:
        found = extract(root, lupdate, work)
    if not found:
        raise RuntimeError('lupdate found no texts in %s/src' % root)
    known, faults = translated_keys(root)
    for (context, source, comment), places in sorted(found.items(), key=lambda i: i[1]):
        if (context, source, comment) in known:
            continue
        where = places[0] if places else 'src'
        faults.append('%s: %s "%s" has no %s translation%s'
                      % (where, context, source, LANGUAGE,
                         ' (comment "%s")' % comment if comment else ''))
    return len(found), faults


def self_test(lupdate):
    """A tree with three marked texts, one of them untranslated, one translated
    differently by two files and one translated alike by two files, gives three faults."""
    source = ('#include <QObject>\n'
              'class Probe : public QObject\n{\n    Q_OBJECT\npublic:\n'
              '    QString a() { return tr("Translated"); }\n'
              '    QString b() { return tr("Missing"); }\n};\n'
              'const char* c = QT_TRANSLATE_NOOP("Generic", "Also translated");\n')
    ts = ('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n'
          '<TS version="2.1" language="ru_RU">\n'
          '<context><name>Probe</name>\n'
          '<message><source>Translated</source><translation>Переведено</translation></message>\n'
          '<message><source>Missing</source><translation type="unfinished"></translation>'
          '</message>\n</context>\n'
          '<context><name>Generic</name>\n'
          '<message><source>Also translated</source><translation>Тоже</translation></message>\n'
          '</context>\n</TS>\n')
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'src', 'core'))
        os.makedirs(os.path.join(root, 'resources', 'translations'))
        with open(os.path.join(root, 'src', 'core', 'Probe.h'), 'w', encoding='utf-8') as f:
            f.write(source)
        with open(os.path.join(root, 'resources', 'translations', 'core_ru-RU.ts'), 'w',
                  encoding='utf-8') as f:
            f.write(ts)
        with open(os.path.join(root, 'resources', 'translations', 'live_ru-RU.ts'), 'w',
                  encoding='utf-8') as f:
            f.write(ts.replace('Тоже', 'Также'))
        with open(os.path.join(root, 'resources', 'translations', 'sync_ru-RU.ts'), 'w',
                  encoding='utf-8') as f:
            f.write(ts.replace('<message><source>Also translated</source>'
                               '<translation>Тоже</translation></message>\n', ''))
        count, faults = check(root, lupdate)
    expected = ['Generic "Also translated" is translated differently in core_ru-RU.ts, '
                'live_ru-RU.ts',
                'Probe "Translated" is translated in more than one file: core_ru-RU.ts, '
                'live_ru-RU.ts, sync_ru-RU.ts',
                'src/core/Probe.h:7: Probe "Missing" has no ru-RU translation']
    if count != 3 or faults != expected:
        print('translation check self-test failed: %d texts, faults %s' % (count, faults))
        return 1
    print('translation check self-test passed')
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root')
    parser.add_argument('--lupdate', required=True)
    parser.add_argument('--self-test', action='store_true')
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.lupdate)
    if not args.root:
        parser.error('--root is needed')
    count, faults = check(args.root, args.lupdate)
    for fault in faults:
        print(fault)
    if faults:
        print('%d faults among %d texts: each text needs one %s translation, in '
              'resources/translations/<subsystem>_%s.ts' % (len(faults), count, LANGUAGE,
                                                            LANGUAGE))
        return 1
    print('all %d texts have a %s translation' % (count, LANGUAGE))
    return 0


if __name__ == '__main__':
    sys.exit(main())
