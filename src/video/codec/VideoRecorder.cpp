#include "video/codec/VideoRecorder.h"

#include "core/language/LanguageContext.h"
#include "video/codec/Mp4Writer.h"
#include "video/codec/RawPicture.h"
#include "video/sources/FrameSource.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QVideoFrame>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long a stopped recording still waits for frames taken before the stop that are on
// their way from their source: two frame periods, at least this.
constexpr int StopGraceMs = 100;

// A tie of a source's clock to ours that moves earlier by less than the stamps' own
// millisecond (a clock that runs a little fast) holds no frame back.
constexpr qint64 TieStepUs = 1000;
// A frame is placed once the tie has not moved earlier for this long of the source's time
// (two frame periods at least).
constexpr qint64 SettleMs = 200;
// Frames held back while the tie keeps moving earlier: at most this much of them (and no
// more than the queue holds), so that a source whose frames come ever sooner is still
// recorded.
constexpr double MaxHeldSeconds = 1.0;
// A source's frame time further than this after the one before begins a new clock.
constexpr qint64 NewClockGapUs = 2000000;

}

struct VideoRecorder::Job
{
    QImage image;
    RawPicture raw;
    qint64 ptsMs = 0;
    // When its source took it on the source's own clock (a camera's frame time), -1: unknown.
    qint64 sourceUs = -1;
    // No picture: a frame that missed the recorder, or one whose picture could not be read,
    // counted lost (as missedAs) if the record holds it.
    bool missed = false;
    Loss missedAs = BeforeRecorder;
    // Counted in the record (accepted): the opening picture is not.
    bool counted = false;

    bool isNull() const { return image.isNull() && raw.isNull(); }
    qsizetype bytes() const { return raw.isNull() ? image.sizeInBytes() : raw.bytes(); }
};

// One recording: its file, its encoder's thread and the timeline its frames are placed on.
// Everything but the writer is guarded by the recorder's gate.
struct VideoRecorder::Session
{
    Mp4Writer writer;
    QString path;
    std::thread thread;
    std::deque<Job> queue;
    // Frames the queue holds, set at the first frame, and the count of waiting frames at
    // which the encoder moves to a faster preset: while the queue still has room, before a
    // frame is dropped.
    int capacity = 0;
    int hurryAt = 1;

    // The stop: frames taken from endMs on are not the recording's; it ends at the first
    // of them, or at the grace's end when none comes.
    bool stopRequested = false;
    // The stop was given on the frames' clock (stopAt), not only as "now".
    bool stopAtMs = false;
    qint64 endMs = 0;
    bool intakeOver = false;
    Clock::time_point graceEnd;
    // The encoder is finishing: nothing more goes into the file.
    bool closed = false;

    qint64 firstTimestamp = -1;
    qint64 lastPts = -1;
    double rateClockMs = 0;
    bool lastTimed = false;
    // The newest picture taken before the timeline's start: it opens the video.
    Job opening;
    // Frames of a source with a clock of its own, not yet placed: the newest, and those
    // before it while the tie of the source's clock to ours kept moving earlier. heldTieUs
    // is that tie (our time less the source's), the earliest the frames have shown.
    std::deque<Job> held;
    // Of them, those with a picture: only they take memory, so only they are bounded.
    int heldPictures = 0;
    qint64 heldTieUs = 0;
    // The source's time of the frame that last moved the tie earlier; -1: no tie yet.
    qint64 tieSinceUs = -1;
    qint64 lastSourceUs = -1;
    bool mayEnd(Clock::time_point now) const
    {
        return stopRequested && (intakeOver || !lastTimed || now >= graceEnd);
    }

    // Where the video ends, in its own milliseconds: at the stop, when the stop was placed
    // on the frames' clock after the last frame; else one frame period after the last frame.
    qint64 endPts() const
    {
        if (stopAtMs && lastTimed && firstTimestamp >= 0 && endMs - firstTimestamp > lastPts)
            return endMs - firstTimestamp;
        return -1;
    }

    // Encodes until the recording has ended and its queue is empty, then completes the file
    // and reports back through a queued call, so the recorder hears of it on its own thread.
    void run(VideoRecorder* recorder)
    {
        QString message;
        bool ok = true;
        qint64 videoEnd = -1;
        // Pictures written that were not counted in (the one the video opens with).
        int uncountedWritten = 0;
        for (;;) {
            Job job;
            bool behind = false;
            {
                std::unique_lock lock(recorder->gate);
                for (;;) {
                    if (!queue.empty())
                        break;
                    const Clock::time_point now = Clock::now();
                    if (mayEnd(now)) {
                        if (held.empty())
                            break;
                        // No later frame comes to move the tie: those held go as it stands.
                        bool newDrop = false;
                        bool newDuration = false;
                        recorder->placeHeld(*this, newDrop, newDuration);
                        if (newDrop || newDuration) {
                            lock.unlock();
                            recorder->announce(newDrop);
                            lock.lock();
                        }
                        continue;
                    }
                    if (stopRequested && lastTimed)
                        recorder->wake.wait_until(lock, graceEnd);
                    else
                        recorder->wake.wait(lock);
                }
                if (queue.empty()) {
                    closed = true;
                    videoEnd = endPts();
                    break;
                }
                job = std::move(queue.front());
                queue.pop_front();
                behind = int(queue.size()) >= hurryAt;
            }
            if (ok && behind && writer.speedUp())
                qInfo() << "Video encoder behind its camera, faster preset from now on";
            if (!ok) {
                // Queued while the failure's stop was on its way: counted in, never written.
                if (job.counted) {
                    recorder->unwritten(job);
                    recorder->announce(true);
                }
                continue;
            }
            const bool counted = job.counted;
            const bool written = job.raw.isNull() ? writer.write(job.image, job.ptsMs, &message)
                                                  : writer.write(job.raw, job.ptsMs, &message);
            if (written && !counted)
                ++uncountedWritten;
            // The picture's memory goes back for the camera's next frames.
            job = Job();
            if (!written) {
                ok = false;
                {
                    // Nothing more is encoded; the file keeps what was written. The frames
                    // counted in that it will not hold are counted lost instead.
                    std::lock_guard lock(recorder->gate);
                    if (counted) {
                        Job failed;
                        failed.counted = true;
                        recorder->unwritten(failed);
                    }
                    for (const Job& queued : queue)
                        recorder->unwritten(queued);
                    queue.clear();
                }
                recorder->announce(true);
                const QString failure = message;
                QMetaObject::invokeMethod(recorder, [recorder, failure] {
                    recorder->setError(QMediaRecorder::ResourceError, failure);
                    recorder->stop();
                }, Qt::QueuedConnection);
            }
        }
        // An encoder that had to go faster than it began says so for the next recording of
        // this size here, so that one starts at a preset it can hold.
        const QSize size = writer.frameSize();
        if (writer.presetStep() > writer.startStep())
            Mp4Writer::rememberHeldStep(size, writer.frameRate(), writer.presetStep());
        QString finishMessage;
        const bool finishedOk = writer.finish(&finishMessage, videoEnd);
        if (ok && !finishedOk) {
            ok = false;
            message = finishMessage;
        }
        std::error_code unknown;
        if (!ok && std::filesystem::is_regular_file(QFile::encodeName(path).toStdString(), unknown)) {
            // A frame handed to the encoder is in the file only once its fragment reached the
            // disk: after a failed write, what the file holds is read back from it, and the
            // frames counted in beyond that are counted lost. (Only a plain file: a pipe
            // would hold this thread until someone writes to it.)
            const int inFile = std::max(0, Mp4Writer::framesInFile(path) - uncountedWritten);
            if (const int notHeld = recorder->accepted.load() - inFile; notHeld > 0) {
                recorder->accepted -= notHeld;
                recorder->lose(NotWritten, notHeld);
                recorder->dropNotice = true;
            }
        }
        const QString encoder = writer.encoderName();
        const QString preset = writer.presetName();
        const QString startPreset =
            encoder == QLatin1String("libx264") ? Mp4Writer::presetNameAt(writer.startStep())
                                                : QString();
        QMetaObject::invokeMethod(recorder, [recorder, ok, message, encoder, preset, startPreset] {
            recorder->finished(ok, message, encoder, preset, startPreset);
        }, Qt::QueuedConnection);
    }
};

VideoRecorder::VideoRecorder(QObject* parent)
    : QObject(parent), threads(Mp4WriterSettings::SharedThreads)
{
}

VideoRecorder::~VideoRecorder()
{
    if (!session)
        return;
    {
        std::lock_guard lock(gate);
        accepting = false;
        session->stopRequested = true;
        session->intakeOver = true;
    }
    wake.notify_all();
    if (session->thread.joinable())
        session->thread.join();
}

void VideoRecorder::setVideoFrameRate(qreal value)
{
    if (value > 0)
        frameRate = value;
}

void VideoRecorder::setQueueCapacity(int value)
{
    capacity = std::max(0, value);
}

QString VideoRecorder::encoderName() const
{
    return lastEncoder;
}

QString VideoRecorder::encoderPreset() const
{
    return lastPreset;
}

void VideoRecorder::setError(QMediaRecorder::Error error, const QString& message)
{
    lastError = error;
    lastErrorString = message;
    emit errorOccurred(error, message);
}

QString VideoRecorder::droppedFramesText(int dropped, int offered)
{
    const double percent = offered > 0 ? 100.0 * double(dropped) / double(offered) : 0.0;
    return tr("Video: %1 of %2 frames dropped (%3 %)")
        .arg(dropped)
        .arg(offered)
        .arg(LanguageContext::decimalText(percent, 'f', 1));
}

void VideoRecorder::record()
{
    if (state != QMediaRecorder::StoppedState)
        return;
    QString path = location.toLocalFile();
    if (path.isEmpty()) {
        setError(QMediaRecorder::LocationNotWritable, tr("No file to record into"));
        return;
    }
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".mp4");

    Mp4WriterSettings settings;
    settings.path = path;
    settings.codec = format.videoCodec();
    settings.quality = recordQuality;
    settings.frameRate = frameRate;
    settings.threads = threads;
    auto next = std::make_unique<Session>();
    next->path = path;
    QString message;
    if (!next->writer.open(settings, &message)) {
        setError(QMediaRecorder::LocationNotWritable, message);
        return;
    }
    lastError = QMediaRecorder::NoError;
    lastErrorString.clear();
    lastEncoder.clear();
    lastPreset.clear();
    firstPreset.clear();
    durationMs = 0;
    dropped = 0;
    for (std::atomic<int>& lost : lostBy)
        lost = 0;
    accepted = 0;
    closedFromMs = -1;
    closedUntilMs = -1;
    {
        std::lock_guard lock(gate);
        session = std::move(next);
        accepting = true;
    }
    Session* running = session.get();
    session->thread = std::thread([running, this] { running->run(this); });

    state = QMediaRecorder::RecordingState;
    const QUrl written = QUrl::fromLocalFile(path);
    if (written != actual) {
        actual = written;
        emit actualLocationChanged(actual);
    }
    emit recorderStateChanged(state);
    announcedDuration = 0;
    emit durationChanged(0);
}

void VideoRecorder::stop()
{
    end(-1);
}

void VideoRecorder::stopAt(qint64 endMs)
{
    end(endMs);
}

void VideoRecorder::end(qint64 endMs)
{
    if (state != QMediaRecorder::RecordingState || !session)
        return;
    {
        std::lock_guard lock(gate);
        if (session->stopRequested)
            return;
        // Frames held back are placed now, at the tie as it stands: all of them when the stop
        // has no time (they were given before it), else those taken before it.
        bool newDrop = false;
        bool newDuration = false;
        if (endMs < 0)
            placeHeld(*session, newDrop, newDuration);
        session->stopRequested = true;
        // Without a time on the frames' clock, the recording takes no frame from now on.
        session->stopAtMs = endMs >= 0;
        session->intakeOver = endMs < 0;
        session->endMs = endMs;
        if (endMs >= 0)
            placeHeld(*session, newDrop, newDuration);
        if (newDrop)
            dropNotice = true;
        if (const qint64 videoEnd = session->endPts(); videoEnd > durationMs.load())
            durationMs = videoEnd;
        const int period = int(std::lround(1000.0 / frameRate));
        session->graceEnd = Clock::now() + std::chrono::milliseconds(
                                               std::max(StopGraceMs, 2 * period));
        // A video still waiting for its first frame in the record's time opens with the
        // picture taken before it.
        if (session->lastPts < 0 && !session->opening.isNull()) {
            Job opening = std::move(session->opening);
            opening.ptsMs = 0;
            session->lastPts = 0;
            queueJob(std::move(opening));
        }
    }
    wake.notify_all();
    flushNotices();
}

void VideoRecorder::finished(bool ok, const QString& message, const QString& encoder,
                             const QString& preset, const QString& startPreset)
{
    if (session && session->thread.joinable())
        session->thread.join();
    {
        std::lock_guard lock(gate);
        accepting = false;
        if (session) {
            closedFromMs = recordFrom(*session);
            closedUntilMs = session->stopAtMs ? session->endMs : -1;
        }
        session.reset();
    }
    lastEncoder = encoder;
    lastPreset = preset;
    firstPreset = startPreset;
    flushNotices();
    if (!ok && lastError == QMediaRecorder::NoError)
        setError(QMediaRecorder::ResourceError, message);
    state = QMediaRecorder::StoppedState;
    emit recorderStateChanged(state);
}

void VideoRecorder::sizeQueue(Session& s, const Job& job) const
{
    if (s.capacity != 0)
        return;
    const qint64 bytes = std::max<qint64>(1, job.bytes());
    const int byMemory = int(std::min<qint64>(QueueBytes / bytes, 1 << 20));
    const int bySeconds = int(std::ceil(MaxQueueSeconds * frameRate));
    s.capacity = capacity > 0 ? capacity
                              : std::max(MinQueueFrames, std::min(byMemory, bySeconds));
    // Behind by half the queue or half a second, whichever comes first: a faster encoder
    // takes over once the old one has given its frames, which takes a while at 1080p.
    s.hurryAt = std::max(1, std::min((s.capacity + 1) / 2, int(std::ceil(0.5 * frameRate))));
}

bool VideoRecorder::queueJob(Job job)
{
    Session& s = *session;
    sizeQueue(s, job);
    if (int(s.queue.size()) < s.capacity) {
        s.queue.push_back(std::move(job));
        return true;
    }
    if (!s.queue.empty()) {
        // The newest frame takes the place of the one queued last: the video still
        // reaches the time of its last frame (a stop's copies of the last picture come
        // in a burst), and the frame before it lasts the gap. The place keeps its count:
        // the frame put out is the one counted lost.
        const bool placeCounted = s.queue.back().counted;
        s.queue.back() = std::move(job);
        s.queue.back().counted = placeCounted;
    }
    return false;
}

void VideoRecorder::lose(Loss why, int count)
{
    dropped += count;
    lostBy[why] += count;
}

void VideoRecorder::unwritten(const Job& job)
{
    if (!job.counted)
        return;
    --accepted;
    lose(NotWritten);
    dropNotice = true;
}

bool VideoRecorder::countLate(qint64 timestampMs)
{
    const qint64 from = closedFromMs.load();
    const qint64 until = closedUntilMs.load();
    if (timestampMs < 0 || from < 0 || until < 0 || timestampMs < from || timestampMs >= until)
        return false;
    lose(AfterClose);
    announce(true);
    return true;
}

void VideoRecorder::addFrame(const QImage& image, qint64 timestampMs)
{
    if (image.isNull())
        return;
    if (!accepting) {
        countLate(timestampMs);
        return;
    }
    Job job;
    job.image = image;
    intake(std::move(job), timestampMs);
}

void VideoRecorder::addFrame(const QVideoFrame& frame, qint64 timestampMs)
{
    if (!frame.isValid())
        return;
    if (!accepting) {
        countLate(timestampMs);
        return;
    }
    Job job;
    job.raw = RawPicture::fromVideoFrame(frame);
    if (job.raw.isNull())
        job.image = frame.toImage();
    if (job.isNull()) {
        // A frame the camera gave all the same: counted lost where the record holds it.
        job.missed = true;
        job.missedAs = Unreadable;
    }
    if (timestampMs >= 0)
        job.sourceUs = frame.startTime();
    intake(std::move(job), timestampMs);
}

void VideoRecorder::addMissedFrame(qint64 timestampMs, qint64 sourceUs)
{
    if (timestampMs < 0 || !accepting)
        return;
    Job job;
    job.missed = true;
    job.sourceUs = sourceUs;
    intake(std::move(job), timestampMs);
}

void VideoRecorder::intake(Job job, qint64 timestampMs)
{
    bool newDrop = false;
    bool newDuration = false;
    {
        std::unique_lock lock(gate);
        if (!session) {
            // Closed while this frame was on its way.
            lock.unlock();
            countLate(timestampMs);
            return;
        }
        Session& s = *session;
        if (job.sourceUs >= 0 && timestampMs >= 0 && !s.closed) {
            hold(s, std::move(job), timestampMs, newDrop, newDuration);
        } else {
            placeHeld(s, newDrop, newDuration);
            place(s, std::move(job), timestampMs, newDrop, newDuration);
        }
    }
    if (newDrop || newDuration)
        announce(newDrop);
}

// A source that stamps its frames by its own clock tied to ours learns the tie from how soon
// its frames arrive: early in a stream, or after a backlog, a frame came late and its stamp is
// late by as much, until a frame comes sooner. So a frame is placed only once frames after it
// have come for a while without moving the tie earlier, and then at the tie as it stands: a
// frame taken just before the record's start, handed over late, is not placed inside it.
void VideoRecorder::hold(Session& s, Job job, qint64 timestampMs, bool& newDrop,
                         bool& newDuration)
{
    const qint64 tieUs = timestampMs * 1000 - job.sourceUs;
    if (s.tieSinceUs >= 0) {
        // Times that begin anew, or leap ahead, are a new clock (a restarted stream): the
        // frames of the old one go as they were tied, and the new one is tied afresh.
        const qint64 sinceUs = job.sourceUs - s.lastSourceUs;
        if (sinceUs < 0 || sinceUs > NewClockGapUs) {
            placeHeld(s, newDrop, newDuration);
            s.tieSinceUs = -1;
        }
    }
    s.lastSourceUs = job.sourceUs;
    if (s.tieSinceUs < 0) {
        s.heldTieUs = tieUs;
        s.tieSinceUs = job.sourceUs;
    } else if (tieUs <= s.heldTieUs - TieStepUs) {
        s.heldTieUs = tieUs;
        s.tieSinceUs = job.sourceUs;
    } else {
        s.heldTieUs = std::min(s.heldTieUs, tieUs);
    }
    // The frames held are bounded by the queue's room, known from the first picture: before
    // any frame is queued, a guess of the fewest frames would place them before the tie has
    // settled, and what comes after is then taken for frames out of order.
    if (!job.missed) {
        sizeQueue(s, job);
        ++s.heldPictures;
    }
    s.held.push_back(std::move(job));
    // Placed once the tie has stood a while (a frame or two held up once, as on a loaded
    // computer, does not end a run of frames coming ever sooner), or when too many wait. The
    // frames that missed the recorder (a file slow to open) hold no picture: they wait for the
    // tie however many they are, so that none taken before the start is counted lost.
    const qint64 newestUs = s.held.back().sourceUs;
    const qint64 settleUs = std::max<qint64>(SettleMs * 1000, qint64(2e6 / frameRate));
    const bool settled = newestUs - s.tieSinceUs >= settleUs;
    const bool pastStop = s.stopRequested && timestampMs >= s.endMs;
    const int room = s.capacity > 0 ? s.capacity : MinQueueFrames;
    const int most = std::max(2, std::min(room, int(std::ceil(MaxHeldSeconds * frameRate))));
    while (!s.held.empty() && (pastStop || s.heldPictures > most
                               || (settled && s.held.front().sourceUs < newestUs)))
        placeFirstHeld(s, newDrop, newDuration);
}

void VideoRecorder::placeFirstHeld(Session& s, bool& newDrop, bool& newDuration)
{
    Job first = std::move(s.held.front());
    s.held.pop_front();
    if (!first.missed)
        --s.heldPictures;
    const qint64 stamp = heldStamp(s, first.sourceUs);
    place(s, std::move(first), stamp, newDrop, newDuration);
}

qint64 VideoRecorder::recordFrom(const Session& s) const
{
    return timelineStart >= 0 ? timelineStart : s.firstTimestamp;
}

qint64 VideoRecorder::heldStamp(const Session& s, qint64 sourceUs)
{
    const qint64 us = sourceUs + s.heldTieUs;
    return us >= 0 ? us / 1000 : -((999 - us) / 1000);
}

void VideoRecorder::placeHeld(Session& s, bool& newDrop, bool& newDuration)
{
    while (!s.held.empty())
        placeFirstHeld(s, newDrop, newDuration);
}

void VideoRecorder::place(Session& s, Job job, qint64 timestampMs, bool& newDrop,
                          bool& newDuration)
{
    const bool timed = timestampMs >= 0;
    if (job.missed) {
        // Only counted, and only when taken within the record's time.
        const bool before = timed && timelineStart >= 0 && timestampMs < timelineStart;
        if (!before && !(s.stopRequested && (!timed || timestampMs >= s.endMs))) {
            newDrop = true;
            lose(job.missedAs);
        }
        return;
    }
    if (s.stopRequested && (!timed || timestampMs >= s.endMs)) {
        // Taken after the stop: not the recording's, and nothing later can be.
        if (timed && !s.intakeOver) {
            s.intakeOver = true;
            wake.notify_all();
        }
        return;
    }
    if (s.closed) {
        // Taken before the stop, but came after the file was closed: lost, when the record
        // holds it (see countLate).
        if (const qint64 from = recordFrom(s); from < 0 || timestampMs >= from) {
            newDrop = true;
            lose(WhileClosing);
        }
    } else if (timed && timelineStart >= 0 && s.firstTimestamp < 0
               && timestampMs < timelineStart) {
        // Taken before the record began: it only stands for the time before the first
        // frame of the record's own.
        s.opening = std::move(job);
        return;
    } else {
        const double period = 1000.0 / frameRate;
        qint64 pts;
        if (timed) {
            if (s.firstTimestamp < 0)
                s.firstTimestamp = timelineStart >= 0 && s.lastPts < 0
                                       ? timelineStart
                                       : timestampMs - std::max<qint64>(0, s.lastPts + 1);
            pts = timestampMs - s.firstTimestamp;
        } else {
            pts = std::llround(s.rateClockMs);
        }
        s.lastTimed = timed;
        if (pts <= s.lastPts) {
            newDrop = true;
            lose(NoNewTime);
        } else {
            // The video begins with its record: the picture taken last before it, or
            // else the first one, stands for the time before the first frame.
            if (s.lastPts < 0 && pts > 0) {
                Job opening = s.opening.isNull() ? job : std::move(s.opening);
                opening.ptsMs = 0;
                if (!queueJob(std::move(opening))) {
                    newDrop = true;
                    lose(QueueFull);
                }
            }
            s.opening = Job();
            s.lastPts = pts;
            // The rate clock stays unrounded, so untimed frames keep the exact rate.
            s.rateClockMs = timed ? double(pts) + period : s.rateClockMs + period;
            const qint64 end = std::llround(s.rateClockMs);
            if (end != durationMs.load()) {
                durationMs = end;
                newDuration = true;
            }
            job.ptsMs = pts;
            job.counted = true;
            if (queueJob(std::move(job))) {
                ++accepted;
            } else {
                newDrop = true;
                lose(QueueFull);
            }
            wake.notify_one();
        }
    }
}

void VideoRecorder::announce(bool newDrop)
{
    if (newDrop)
        dropNotice = true;
    if (QThread::currentThread() == thread()) {
        flushNotices();
        return;
    }
    // One call waits at a time: a camera's frames never pile up calls on the recorder's thread.
    if (!noticePending.exchange(true))
        QMetaObject::invokeMethod(this, [this] { flushNotices(); }, Qt::QueuedConnection);
}

void VideoRecorder::flushNotices()
{
    noticePending = false;
    const qint64 duration = durationMs.load();
    if (duration != announcedDuration) {
        announcedDuration = duration;
        emit durationChanged(duration);
    }
    if (dropNotice.exchange(false)) {
        const int lost = dropped.load();
        emit framesDropped(lost, lost + accepted.load());
    }
}
