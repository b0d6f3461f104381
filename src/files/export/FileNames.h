#pragma once

#include <QString>
#include <QStringList>

// Names of files made from what a record or a device says about itself (an experiment
// title, a device name): that text comes from other computers, so it may only ever
// become one plain file-name component.
class FileNames
{
public:
    FileNames() = delete;

    // Bytes a file name may have on common file systems.
    static constexpr qsizetype MaximumBytes = 255;
    // Room callers keep for what they append to a component: an extension or a companion
    // ending such as "-acc.bdf" or "-250Hz.csv".
    static constexpr qsizetype SuffixBytes = 32;

    // The text as one safe component: separators, wildcards, quotes, ":", control
    // characters (C0 and C1), line and paragraph separators, unpaired surrogates, leading
    // dots and a leading "-" become "_"; format characters (invisible marks, direction
    // overrides; not the joiners inside a word or an emoji
    // sequence, nor the tags of a flag), surrounding blanks and trailing dots go;
    // names reserved on Windows get a "_" in front; cut between whole characters so that
    // its UTF-8 bytes and suffixBytes more stay within MaximumBytes; fallback for a text
    // with nothing left.
    static QString SafeComponent(const QString& text, const QString& fallback,
                                 qsizetype suffixBytes = SuffixBytes);
    // head and the kept parts joined by one "-" as one safe component, where only the head (a
    // title) gives way to the length: the kept parts (a record's date-time, a file's name)
    // tell two names apart, so they stay whole. An empty head or part is left out.
    static QString Joined(const QString& head, const QStringList& kept,
                          const QString& fallback, qsizetype suffixBytes = SuffixBytes);
};
