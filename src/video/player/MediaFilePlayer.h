#pragma once

#include <QImage>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QThread;
class MediaFileWorker;

// Plays the video stream of a local file with the face of the toolkit's media
// player, decoding on a thread of its own with exact positioning: after
// setPosition(t) the first frame shown is the one shown at t. The playback
// commands may be called from any thread and are carried out in the order
// given; called from the decoding thread (a handler of videoFrameChanged)
// they take effect before the next frame. Video only: sound is not played.
class MediaFilePlayer : public QObject
{
    Q_OBJECT
public:
    explicit MediaFilePlayer(QObject* parent = nullptr);
    ~MediaFilePlayer() override;

    QUrl source() const { return currentSource; }
    // The file the source names, as the decoding thread opens it.
    QString sourcePath() const;
    // A local file; an empty URL unloads.
    void setSource(const QUrl& source);

    QMediaPlayer::PlaybackState playbackState() const { return state; }
    QMediaPlayer::MediaStatus mediaStatus() const { return status; }
    qint64 duration() const { return durationMs; }
    qint64 position() const { return positionMs; }
    QMediaMetaData metaData() const { return meta; }
    QMediaPlayer::Error error() const { return lastError; }
    QString errorString() const { return lastErrorString; }

    // Runs the function on the decoding thread after every command given before it.
    void runInOrder(std::function<void()> function);

public slots:
    void play();
    void pause();
    void stop();
    void setPosition(qint64 positionMs);

signals:
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void metaDataChanged();
    void errorOccurred(QMediaPlayer::Error error, const QString& errorString);
    // Emitted on the decoding thread for every frame shown; connect directly
    // and return quickly, the next frame waits for the handler.
    void videoFrameChanged(const QImage& frame, qint64 positionMs);

private:
    friend class MediaFileWorker;

    void applyStatus(QMediaPlayer::MediaStatus value);
    void applyLoaded(qint64 duration, const QMediaMetaData& data);
    void applyState(QMediaPlayer::PlaybackState value);
    void applyPosition(qint64 value);
    void applyError(QMediaPlayer::Error error, const QString& message);

    QThread* thread = nullptr;
    MediaFileWorker* worker = nullptr;
    QUrl currentSource;
    QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
    qint64 durationMs = 0;
    qint64 positionMs = 0;
    QMediaMetaData meta;
    QMediaPlayer::Error lastError = QMediaPlayer::NoError;
    QString lastErrorString;
};
