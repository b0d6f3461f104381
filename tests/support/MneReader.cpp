/*
 * Has MNE read EDF and BDF files in a Python script and turns the script's JSON answer into
 * MneRecording values. readAll() sends all paths to one run of the script, and read() wraps it for
 * a single path. firstDifference() then compares a recording's samples with those a test expects,
 * taking the recorded sign as reversed.
 */
#include "support/MneReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include "support/PythonReference.h"

namespace {

// A recording's annotations are those of its file and of the annotation file its header
// names ("A.edf" names "A-annotations.edf" by ending its recording field so), which MNE
// reads as an annotation file. One its writer never closed (its record count "-1", left by
// a kill) holds what waited for a data record: what the recording holds too is read once,
// and what lies past the recording's complete records is lost with them.
constexpr const char* Script = R"PY(
import json, os, sys
import mne
mne.set_log_level('ERROR')
def aside(path):
    with open(path, 'rb') as f:
        recording = f.read(256)[88:168].decode('ascii', 'replace').strip()
    if not recording.endswith(' +annotations'):
        return None
    folder, name = os.path.split(path)
    stem, dot, suffix = name.rpartition('.')
    return os.path.join(folder, stem + '-annotations.' + suffix if dot else name + '-annotations')
result = []
for path in json.load(sys.stdin)['paths']:
    read = mne.io.read_raw_bdf if path.lower().endswith('.bdf') else mne.io.read_raw_edf
    raw = read(path, preload=True, verbose='ERROR')
    own = [[float(a['onset']), a['description']] for a in raw.annotations]
    annotations = list(own)
    named = aside(path)
    if named and os.path.exists(named):
        with open(named, 'rb') as f:
            unfinished = f.read(256)[236:244].strip() == b'-1'
        held = {}
        for onset, text in own if unfinished else []:
            held[(round(onset, 4), text)] = held.get((round(onset, 4), text), 0) + 1
        end = raw.n_times / raw.info['sfreq']
        for a in mne.read_annotations(named):
            key = (round(float(a['onset']), 4), a['description'])
            if unfinished and (held.get(key, 0) > 0 or float(a['onset']) >= end):
                held[key] = held.get(key, 0) - 1
                continue
            annotations.append([float(a['onset']), a['description']])
    result.append({
        'ch_names': raw.ch_names,
        'sfreq': raw.info['sfreq'],
        'data': (raw.get_data() * 1e6).tolist(),
        'annotations': annotations,
        'own': own,
    })
print(json.dumps(result))
)PY";

} // namespace

// An empty result means that all expected samples were matched. Otherwise the text tells where the
// comparison stopped, counting from 0: "2/15" is sample 15 of channel 2, and "1/length 480" is a
// channel 1 that is too short with 480 samples.
QString MneRecording::firstDifference(const QList<QList<float>>& expected,
                                     double tolerance) const
{
    // Only too few channels count as a difference; extra channels, and extra samples below, are
    // accepted and not compared. The two size checks also keep the indexing in the loops within
    // range.
    if (microvolts.size() < expected.size())
        return QStringLiteral("channel count %1").arg(microvolts.size());
    for (qsizetype c = 0; c < expected.size(); ++c) {
        if (microvolts[c].size() < expected[c].size())
            return QStringLiteral("%1/length %2").arg(c).arg(microvolts[c].size());
        for (qsizetype i = 0; i < expected[c].size(); ++i) {
            // The recorded value is negated before it is compared, so an expected 20 matches a
            // recorded -20. With a tolerance of 0.5, a recorded -20.3 differs by 0.3 and passes; a
            // difference equal to the tolerance passes too.
            if (qAbs(-microvolts[c][i] - expected[c][i]) > tolerance)
                return QStringLiteral("%1/%2").arg(c).arg(i);
        }
    }
    return QString();
}

namespace MneReader {

bool readAll(const QStringList& paths, QList<MneRecording>& recordings, QString& reason)
{
    QJsonValue output;
    if (!PythonReference::run(QString::fromLatin1(Script),
                              QJsonObject{{"paths", QJsonArray::fromStringList(paths)}}, output,
                              reason))
        return false;
    // Cleared only once the script has succeeded, so a failed run leaves the caller's list as it
    // was. The recordings then follow in the order of the paths, as the script loops over them.
    recordings.clear();
    for (const QJsonValue& file : output.toArray()) {
        const QJsonObject result = file.toObject();
        MneRecording recording;
        for (const QJsonValue& name : result["ch_names"].toArray())
            recording.channels.append(name.toString());
        recording.samplingRate = result["sfreq"].toDouble();
        // One array per channel, in the order of the names; the script has already scaled the
        // samples by 1e6 from MNE's volts to microvolts.
        for (const QJsonValue& channel : result["data"].toArray()) {
            QList<double> samples;
            for (const QJsonValue& value : channel.toArray())
                samples.append(value.toDouble());
            recording.microvolts.append(samples);
        }
        // Pairs of onset in seconds and text, from the recording and its annotation file together.
        // If that file is unfinished, repeats are dropped by count: a mark held once in the
        // recording and twice in the annotation file ends up here twice, not three times. For a
        // recording of 10 s, a mark at 10 s or later in such a file is left out.
        for (const QJsonValue& annotation : result["annotations"].toArray()) {
            const QJsonArray pair = annotation.toArray();
            recording.annotations.append({pair[0].toDouble(), pair[1].toString()});
        }
        // Just the annotations MNE found through the recording itself, so a test can tell them
        // from those added out of the annotation file.
        for (const QJsonValue& annotation : result["own"].toArray()) {
            const QJsonArray pair = annotation.toArray();
            recording.ownAnnotations.append({pair[0].toDouble(), pair[1].toString()});
        }
        recordings.append(recording);
    }
    return true;
}

bool read(const QString& path, MneRecording& recording, QString& reason)
{
    QList<MneRecording> recordings;
    if (!readAll({path}, recordings, reason))
        return false;
    // value(0) gives a default recording if the list is empty, where an index would be out of
    // range. After a failure the caller's recording is left untouched.
    recording = recordings.value(0);
    return true;
}

} // namespace MneReader
