#pragma once

// Generated videos with a known path, every frame stepped through the application's own
// tracker as a camera hands them over, and the record it writes measured against the
// truth: where the animal was on every frame it could be seen, that nothing was reported
// where it could not, and the time it spent in each zone. The scenes hold what trackers
// have been seen to fail on (things moving before the animal, animals of any size, frames
// at any rate and rhythm, light that changes over a part of the floor or in bands,
// sheens, things set down, hands and lids, an animal hidden in a nest box, compression),
// so that a change is judged on all of them at once. The suite asserts the bounds; the
// battery's bench prints the same rows for two builds side by side.

#include "support/CameraTimes.h"
#include "support/TrackingScene.h"

#include "tracking/model/QuendorModel.h"

#include <QList>
#include <QString>

#include <functional>

namespace TrackerBattery {

// How the camera's frames follow each other, and the rate it says it gives (0: it does
// not say).
struct Timing
{
    CameraTimes::Options camera;
    double nominal = 25;
};

Timing cameraTiming(CameraTimes::Options::Rhythm rhythm, double fps, int burst = 3,
                    double jitter = 0.4);

// What the frames went through on their way: nothing, a JPEG each (a network camera's
// MJPEG) or an H.264 stream; quality is the JPEG quality or the encoder's CRF.
enum class Compression { None, Jpeg, H264 };

struct Scene
{
    QString name;
    // The scene is drawn at each frame's own time: its frame index is the millisecond
    // the frame was taken.
    TrackingScene::Options scene;
    Timing timing;
    int durationMs = 8000;
    // Checks and the record start from this time; before it something else may lead.
    int checkFromMs = 500;
    // Whether the frames of the empty arena, after its first second, must give no animal.
    bool emptyGivesNothing = false;
    Compression compression = Compression::None;
    int quality = 0;
    // A fault the tracker still shows on this scene, said in words: the suite expects the
    // bounds to fail here (and fails when they hold), the bench prints the row as it is.
    QString knownFault;
    // Where the tracker follows something else than the animal (away from it where it can be
    // seen, or anything while it cannot), the page must say that what it follows may not be
    // the animal once that has gone on this long, by the frames' times; -1: not asked.
    qint64 noticeOfOtherMs = -1;
    // Long scenes that only stretch what shorter ones hold run in the bench alone.
    bool inSuite = true;
};

// The scenes of one group ("first", "sizes", "rates", "light", "flicker", "things",
// "hidden", "compression"; an animal put in at any pace, "paces", that sits a while,
// "sits", with frames lost, "dropped", or covered by a hand or a lid, "covered"; put in by a
// hand at every pace, after a sit or not, into an empty arena, after an object was set down or
// after something else ran out, "table", and the same with one frame in three lost,
// "tablelost"; at the picture's border, resting against it or out over it, "border"; seen
// going its way, then resting under a lid or on a wet patch, or hiding while a thing is slid
// across, or resting where something went while it was out of sight, "seen"; out of sight in a
// tunnel or under a shelter and out at its far end, frames lost or the camera paused meanwhile,
// "field"; out of sight where it was lost and seen there or near again after long, under a lid, a
// hand or a shadow, carried off by the hand, in the nest box for minutes, while the light falls
// or the camera shakes, or while things are set down, "held"; while something else keeps
// moving or is put in later (a ball, a small thing creeping, a second mouse), "others"; the
// last three run by the bench alone), or all of them for an empty group.
QList<Scene> scenes(const QString& group = QString());
QStringList groups();

struct Result
{
    bool ok = false;
    QString error;
    // Checked frames, and those where the tracker was right: within one radius of the
    // animal where at least half of it could be seen, nothing or the animal where less.
    int checked = 0;
    int right = 0;
    int seen = 0;
    int seenNear = 0;
    int hidden = 0;
    int hiddenFound = 0;
    double largestError = 0;
    // The mean offset of the point from the animal's centre where it was seen and found,
    // in pixels of the reduced frame.
    double offsetX = 0;
    double offsetY = 0;
    int emptyFrames = 0;
    int emptyFound = 0;
    // The record's time per zone and the truth: low counts the intervals opened where
    // the animal was in full view, high those where any of it could be seen, in the zone of
    // its centre or of the part seen, or of either side of a border its centre lay within
    // half a pixel of (of the tracker's frame: two camera pixels); they differ only there
    // and where it went under something.
    qint64 zoneMs[4] = {0, 0, 0, 0};
    qint64 truthLowMs[4] = {0, 0, 0, 0};
    qint64 truthHighMs[4] = {0, 0, 0, 0};
    qint64 notFoundMs = 0;
    // The page's notice that what it follows may not be the animal: frames it was shown over
    // the animal itself, and frames something else was followed, past the scene's
    // noticeOfOtherMs, without it.
    int noticeOnAnimal = 0;
    int otherUntold = 0;
    double milliseconds = 0;

    double rightShare() const { return checked > 0 ? double(right) / checked : 0; }
    // How far a zone's time lies outside its truth, in percent of the truth (0 inside).
    double zoneErrorPercent(int zone) const;
    double worstZoneErrorPercent() const;
    // Whether the bounds hold: right in 95 % of the checked frames, every zone within 2 %
    // of its truth, and at most 5 % of the empty arena's frames giving an animal where
    // the scene asks for that.
    bool withinBounds(const Scene& scene, QString* why = nullptr) const;
};

// What the tracker made of one checked frame, beside the truth: how much of the animal
// could be seen, and whether the point was within one radius of it.
using FrameCheck = std::function<void(const TrackedFrame& tracked, double share, bool near)>;

// Runs the scene through a tracker recording into folder (made when missing), and hands
// every checked frame to check when one is given.
Result run(const Scene& scene, const QString& folder, const FrameCheck& check = {});

}
