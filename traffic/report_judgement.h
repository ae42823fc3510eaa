#pragma once
// The rules that judge a report before it joins an aircraft's track, in one
// place: the speed its positions show beside the one it carries, spikes and
// reports aside, first reports out of place, the holds of a standing
// aircraft's jumps and one ground point among airborne ones. The intake
// (traffic/engine.cpp) runs them in its order and takes what they leave.
// Main-loop thread.
#include <optional>

#include "core/geometry.h"
#include "traffic/records.h"

// Farther from `from` than an aircraft could taxi by `toTime`, by the reports'
// own times (a replay at ten times speed sends them a tenth of a second apart):
// a report a standing aircraft could not have reached from the one before.
bool gf_beyondTaxi(const LatLon& from, double fromTime, const LatLon& to, double toTime);

// The report the positions' speed is measured from: the newest applied one at
// least a few seconds older, else the oldest kept.
const Act::ReportFix& gf_speedBase(const Act& aircraft, double timestamp);
// Notes a taken report's position, keeping the fixes a later base may be.
void gf_noteFix(Act& aircraft, const LatLon& at, double timestamp);
// Whether the way from the base report's position contradicts the report's
// speed; `shown` is the speed the way shows.
bool gf_speedContradicted(const TrackPoint& point, const Act::ReportFix& base, double timestamp, double& shown);
// A ground report keeps the speed its positions show beside a reported one they
// contradict or outrun (its positionSpeed).
void gf_checkReportedSpeed(TrafficRecord& record, const Act::ReportFix& base);
// Notes whether a ground report stands, or sets off straight on from where
// the reports last stood; before its fix is noted.
void gf_noteLineUp(Act& aircraft, const TrackPoint& point, double timestamp);
// Its reports stood lined up and set off straight on from there, and reached
// `knots`, beyond a taxi's speed, at a take-off roll's rate: a departure's roll.
bool gf_setOffLinedUp(const Act& aircraft, double knots);
// The speed of an aircraft's first report, which had none before it to show a
// stale one, as the positions of the second report, `next`, tell it.
double gf_firstReportSpeed(const TrackPoint& first, const TrackPoint& next);
// A speed ten times the other, or from a stop to 80 kt and back.
bool gf_speedJump(double g0, double g);
// Degrees between two tracks, the shorter way round.
double gf_trackDifference(double a, double b);

// The track's last point when the new one shows it a spike: dropped, or, for a
// take-off roll, put back on the way past it at its time.
void gf_dropSpike(Act& aircraft, const TrackPoint& point, double timestamp);
// The first point, before the aircraft is created, when the next two show it
// aside of or behind the line they go along.
void gf_dropAsideStart(Act& aircraft, const TrackPoint& point);
// At the creation check: the first ground point is a jump of a standing
// aircraft's positions, a place it never was.
bool gf_firstAside(const Act& aircraft);
// One ground point among airborne ones, in flight: the last point goes.
void gf_dropGroundGlitch(Act& aircraft, const TrackPoint& point);

// Real surface positions of a standing aircraft jump tens of metres aside for a
// report or a few, and a track may end in one. A report farther from the one
// before it than it could have taxied in the time between is held (true: the
// record is done with); the next report confirms the held one, which is then
// taken first, when it could have been reached from there, else it is dropped.
bool gf_holdsAside(Act& aircraft, const TrafficRecord& record);
std::optional<TrafficRecord> gf_confirmHeldAside(Act& aircraft, const TrafficRecord& record);
