// The rules that judge a report before it joins an aircraft's track: the speed
// its positions show beside the one it carries, spikes and reports aside of a
// roll or taxi, first reports out of place, the holds of a standing aircraft's
// jumps, and one ground point among airborne ones. Main-loop thread, at a
// record's intake and at the creation check.
#include "traffic/report_judgement.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/geometry.h"
#include "traffic/engine.h"
#include "traffic/track_following.h"

namespace {
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
// A ground report whose speed differs by more than this from the speed its
// positions show is not taken at its word.
constexpr double kContradictedSpeedKts = 25.0;
constexpr double kOutrunSpeedKts = 10.0;
constexpr double kSpeedBaselineSeconds = 4.0;
constexpr double kSmallStepNm = 0.010799136069114472;  // 20 m
constexpr double kSpikeNm = 60.0 / 1852.0;                // a detour of 60 m
constexpr double kStillNm = 10.0 / 1852.0;  // the scatter of a standing aircraft's positions
constexpr double kStandingStillNm = 0.018898488120950324;  // 35 m
constexpr double kStoodSeconds = 10.0;
constexpr double kOffRunwayNm = 25.0 / 1852.0;
constexpr double kFeetPerNm = 6076.11549;
constexpr double kAcrossDeg = 45.0;  // this far off the track reported, a way runs across it
constexpr double kOutOfPace = 1.5;   // a first step this much longer than the next ones' pace is no step of the aircraft
// A standing aircraft's reports: below a knot, its positions drifting no faster than this.
constexpr double kStoodKnots = 1.0;
constexpr double kStandstillKnots = 5.0;  // at most this, a speed jump's standstill
constexpr double kStandDriftKnots = 2.5;
constexpr double kSetOffNm = 30.0 / 1852.0;     // out this far, the way it sets off is told
constexpr double kStraightOnNm = 20.0 / 1852.0;  // a runway's scatter of positions about its line
// A take-off roll gains at least this (m/s a second, 1.5 kt a second); a taxi
// that speeds up on the apron lane gains half of it.
constexpr double kTakeOffGain = 1.5 * 1852.0 / 3600.0;

LatLon at(const TrackPoint& p) { return {p.latitude, p.longitude}; }

// How far a point lies off the line through two others, from its distances to
// them and theirs: the height of the triangle over that side.
double lf_offLineNm(double toOne, double toOther, double between) {
  const double half = (toOne + toOther + between) / 2.0;
  return 2.0 * std::sqrt(std::max(half * (half - toOne) * (half - toOther) * (half - between), 0.0)) /
         between;
}

}  // namespace

// The report the positions' speed is measured from: the newest applied one at
// least a few seconds older, else the oldest kept. Real positions a second apart
// are each some metres off, which would make tens of knots of a steady roll.
const Act::ReportFix& gf_speedBase(const Act& aircraft, double timestamp) {
  for (std::size_t i = aircraft.recentFixCount; i-- > 1;)
    if (timestamp - aircraft.recentFixes[i].timestamp >= kSpeedBaselineSeconds)
      return aircraft.recentFixes[i];
  return aircraft.recentFixes[0];
}

// Keeps the fixes a later base may be: the newest one old enough and all after
// it, and the one before it, so that two steps tell whether the speed rises.
void gf_noteFix(Act& aircraft, const LatLon& at, double timestamp) {
  auto& fixes = aircraft.recentFixes;
  std::size_t keepFrom = 0;
  for (std::size_t i = aircraft.recentFixCount; i-- > 0;)
    if (timestamp - fixes[i].timestamp >= kSpeedBaselineSeconds) {
      keepFrom = i > 0 ? i - 1 : 0;
      break;
    }
  if (aircraft.recentFixCount - keepFrom == fixes.size()) ++keepFrom;
  std::move(fixes.begin() + static_cast<std::ptrdiff_t>(keepFrom), fixes.begin() + aircraft.recentFixCount,
            fixes.begin());
  aircraft.recentFixCount = static_cast<std::uint8_t>(aircraft.recentFixCount - keepFrom);
  fixes[aircraft.recentFixCount++] = {at, timestamp};
}

// Whether the way from the base report's position contradicts the report's speed.
bool gf_speedContradicted(const TrackPoint& point, const Act::ReportFix& base, double timestamp,
                          double& shown) {
  const double dt = std::max(timestamp - base.timestamp, 1e-3);
  shown = gf_distanceNm(base.at, {point.latitude, point.longitude}) / dt * 3600.0;
  return std::abs(shown - point.groundSpeed) > kContradictedSpeedKts;
}

// Ground reports may carry a speed the transponder stopped updating (100 kt
// for minutes while the positions show a taxi, 0.0 through a take-off roll);
// such a report keeps the speed its positions show beside the reported one.
// Positions that run ahead of the speed, 20 m or more from the base, tell it
// from the first reports of a roll on: believed only beyond 25 kt, the roll
// would trail its reports by seconds.
void gf_checkReportedSpeed(TrafficRecord& record, const Act::ReportFix& base) {
  TrackPoint& point = record.point;
  if (point.airborne) return;
  double shown = 0.0;
  const bool contradicted = gf_speedContradicted(point, base, record.timestamp, shown);
  const bool ahead = shown - point.groundSpeed > kOutrunSpeedKts &&
                     gf_distanceNm(base.at, {point.latitude, point.longitude}) >= kSmallStepNm;
  if (contradicted || ahead) point.positionSpeed = shown;
}

double gf_trackDifference(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Real surface positions jump tens of metres aside for a report and come back.
// The engine shows a report half a minute after it came, so the next report
// tells such a spike before it is reached: a ground point the way out to and
// back from is far longer than the way past it, at more than taxi speed, loses
// its position, which no later speed is measured from. The way out may start in
// the air: a landing's first ground point is judged from the last place it flew
// over.
void gf_dropSpike(Act& aircraft, const TrackPoint& point, double timestamp) {
  std::deque<TrackPoint>& track = aircraft.track;
  if (point.airborne || track.size() < 2 || aircraft.recentFixCount < 2) return;
  const TrackPoint& spike = track.back();
  const TrackPoint& before = track[track.size() - 2];
  if (spike.airborne || spike.stationary) return;
  const double past = gf_distanceNm(at(before), at(point));
  const double out = gf_distanceNm(at(before), at(spike)), back = gf_distanceNm(at(spike), at(point));
  const auto knots = [](double nm, double seconds) { return nm * 3600.0 / std::max(seconds, 1.0); };
  const bool faster = std::max(knots(out, spike.timestamp - before.timestamp), knots(back, timestamp - spike.timestamp)) >
                      kTaxiKnots;
  if (!faster) return;
  // A roll at speed is on a runway, straight: a point well off the line past it
  // is out of place however far apart the reports lie.
  const double aside = past > 0.0 ? lf_offLineNm(out, back, past) : out;
  const bool offRunway = gf_believedSpeed(before) >= kLiftOffKnots && aside > kOffRunwayNm;
  if (!offRunway && (out + back - past <= kSpikeNm || out + back <= 1.25 * past)) return;
  if (aircraft.recentFixes[aircraft.recentFixCount - 1].timestamp == spike.timestamp) --aircraft.recentFixCount;
  // A take-off roll lifts off where its reports start to climb, so the rest of
  // such a report stands, its time above all: it is put on the way past where
  // that way is at its time, at the speed the way shows when its own is far
  // off. The roll gains speed and its reports do not descend; elsewhere the
  // report goes.
  const double seconds = timestamp - before.timestamp;
  const bool rollsToTakeOff = !aircraft.landingRoll && !aircraft.approach &&
                              gf_believedSpeed(before) >= kLiftOffKnots &&
                              gf_believedSpeed(point) > gf_believedSpeed(before) &&
                              spike.verticalSpeed >= 0.0 && point.verticalSpeed >= 0.0;
  if (!rollsToTakeOff || before.airborne || before.timestamp <= 0.0 || spike.timestamp <= before.timestamp ||
      seconds <= spike.timestamp - before.timestamp) {
    track.pop_back();
    return;
  }
  TrackPoint& placed = track.back();
  const LatLon on = gf_destinationPoint(at(before), gf_bearing(at(before), at(point)),
                                        past * kFeetPerNm * (spike.timestamp - before.timestamp) / seconds);
  placed.latitude = on.lat;
  placed.longitude = on.lon;
  const double shown = knots(past, seconds);
  placed.positionSpeed = std::abs(shown - placed.groundSpeed) > kContradictedSpeedKts ? shown : -1.0;
}

// An aircraft's first report has none before it to tell a spike by, and it
// starts the track the aircraft is created on. The two after it tell: at more
// than taxi speed, a first point 60 m off the line they go along, the way from
// it across the track reported, is a place it never was, and the aircraft
// starts from the second. So is one 60 m behind that line, half again as far
// from the second as their pace would take it: believed, the speed its place
// shows raced a roll at 250 kt where its reports showed 130.
void gf_dropAsideStart(Act& aircraft, const TrackPoint& point) {
  std::deque<TrackPoint>& track = aircraft.track;
  if (aircraft.state != ACT_NOT_IN_SIM || aircraft.phase != PHASE_NEW || track.size() != 2 || point.airborne)
    return;
  const TrackPoint& first = track[0];
  const TrackPoint& second = track[1];
  if (first.airborne || second.airborne) return;
  const double out = gf_distanceNm(at(first), at(second)), line = gf_distanceNm(at(second), at(point));
  if (line < kSmallStepNm || out * 3600.0 <= kTaxiKnots * std::max(second.timestamp - first.timestamp, 1.0))
    return;
  // Measured behind the two points, not between them, real positions lie up to some 40 m off.
  const bool aside = lf_offLineNm(out, gf_distanceNm(at(first), at(point)), line) > kSpikeNm;
  // Which of the first two is out of place: the one whose way to the other runs
  // across the track both report (a track of 0 tells nothing).
  const double way = gf_bearing(at(first), at(second)) * kRadiansToDegrees;
  const bool across = first.track != 0.0 && second.track != 0.0 && gf_trackDifference(way, first.track) >= kAcrossDeg &&
                      gf_trackDifference(way, second.track) >= kAcrossDeg;
  const double paced = line * std::max(second.timestamp - first.timestamp, 1.0) /
                       std::max(point.timestamp - second.timestamp, 1.0);
  // A roll that brakes covers less and less: the step its first two speeds
  // make of the time between them, when the next step is what theirs make of
  // its own, explains a first report of a roll behind the pace of the next ones.
  const auto asSpeedsSay = [](const TrackPoint& from, const TrackPoint& to, double nm) {
    const double said = (from.groundSpeed + to.groundSpeed) / 2.0 * std::max(to.timestamp - from.timestamp, 0.0) / 3600.0;
    return std::abs(nm - said) <= kSpikeNm;
  };
  const bool explained = first.groundSpeed > kTaxiKnots && asSpeedsSay(first, second, out) &&
                         asSpeedsSay(second, point, line);
  const bool behind = !aside && !explained && out > kOutOfPace * paced && out - paced > kSpikeNm;
  if (!(aside && across) && !behind) return;
  const double dropped = first.timestamp;
  track.pop_front();
  // Its speed was measured from the place dropped: as a first report, it has none.
  track.front().positionSpeed = -1.0;
  auto& fixes = aircraft.recentFixes;
  if (aircraft.recentFixCount >= 2 && fixes[0].timestamp == dropped) {
    std::move(fixes.begin() + 1, fixes.begin() + aircraft.recentFixCount, fixes.begin());
    --aircraft.recentFixCount;
  }
}

void gf_noteLineUp(Act& aircraft, const TrackPoint& point, double timestamp) {
  const LatLon here = at(point);
  const Act::ReportFix& previous = aircraft.recentFixes[aircraft.recentFixCount - 1];
  // Its first report stood: the reports of a standing aircraft after it are
  // too small a step to be taken.
  if (aircraft.stoodAt.timestamp <= 0.0 && aircraft.recentFixCount == 1 && !aircraft.track.empty() &&
      !aircraft.track.front().airborne && aircraft.track.front().groundSpeed < kStoodKnots)
    aircraft.stoodAt = previous;
  const double moved = gf_distanceNm(previous.at, here), seconds = timestamp - previous.timestamp;
  if (!point.airborne && point.groundSpeed < kStoodKnots && moved <= kStillNm &&
      (seconds <= 0.0 || moved * 3600.0 / seconds <= kStandDriftKnots)) {
    aircraft.stoodAt = {here, timestamp};
    aircraft.setOffCount = 0;
    return;
  }
  auto& way = aircraft.setOffWay;
  if (aircraft.setOffCount == way.size()) {
    for (std::size_t i = 1; i < way.size() / 2; ++i) way[i] = way[2 * i];
    aircraft.setOffCount = static_cast<std::uint8_t>(way.size() / 2);
  }
  way[aircraft.setOffCount++] = here;
}

// Straight on from where they stood to the last report, give or take one
// position aside, and the speed reached there by the way it went, which a
// steady gain gives as v * v / 2d whenever in the reports' time it set off: a
// feed that updates every 10-15 s may show it standing 15 s after it did.
bool gf_setOffLinedUp(const Act& aircraft, double knots) {
  if (aircraft.stoodAt.timestamp <= 0.0 || aircraft.setOffCount == 0 || knots <= kTaxiKnots) return false;
  const LatLon& stood = aircraft.stoodAt.at;
  const LatLon& last = aircraft.setOffWay[aircraft.setOffCount - 1];
  const double out = gf_distanceNm(stood, last);
  if (out < kSetOffNm) return false;
  const double bearing = gf_bearing(stood, last);
  int aside = 0;
  for (std::size_t i = 0; i + 1 < aircraft.setOffCount; ++i) {
    const LatLon& p = aircraft.setOffWay[i];
    const double off = gf_angleDifference(bearing, gf_bearing(stood, p));
    const double nm = gf_distanceNm(stood, p);
    if (nm * std::abs(std::sin(off)) > kStraightOnNm || (std::abs(off) >= PI / 2.0 && nm > kStraightOnNm)) ++aside;
  }
  const double metres = out * 1852.0, speed = knots * 1852.0 / 3600.0;
  return aside <= 1 && speed * speed / (2.0 * metres) >= kTakeOffGain;
}

// A lower speed they show is its own: its stale 105 kt made a speed jump of a
// taxi at 9 kt, and the reports of its first 20 s on a 5-s feed were dropped.
// So is a roll's beside the 0.0 a transponder may send through a take-off
// roll: every report of a departure first seen so was a speed jump of it, and
// it was never created.
double gf_firstReportSpeed(const TrackPoint& first, const TrackPoint& next) {
  const double believed = gf_believedSpeed(first);
  if (next.positionSpeed < 0.0) return believed;
  if (next.positionSpeed < believed) return next.positionSpeed;
  return first.groundSpeed <= kStandstillKnots && next.positionSpeed > kTaxiKnots ? next.positionSpeed : believed;
}

bool gf_speedJump(double g0, double g) {
  return (g0 > 5.0 && g >= 10.0 * g0) || (g > 5.0 && g0 >= 10.0 * g) || (g0 <= 5.0 && g >= 80.0) ||
         (g <= 5.0 && g0 >= 80.0);
}

bool gf_beyondTaxi(const LatLon& from, double fromTime, const LatLon& to, double toTime) {
  return gf_distanceNm(from, to) * 3600.0 > kTaxiKnots * std::max(toTime - fromTime, 0.0);
}

// Real surface positions of a standing aircraft jump tens of metres aside for a
// report or a few, and an aircraft's first report has none before it to tell
// such a jump by. Reported at no more than taxi speed, a first ground point that
// no taxi could leave for the second in the time between them, or that lies
// beyond a standing aircraft's scatter from where the next two stand reported
// at 0 kt, where the third confirms the second as a place reached from there
// and no later report comes back near it (taken or not yet: held aside, or the
// last one seen), is a place it never was: created there, the aircraft would
// stand off its stand and rush to its reports.
bool gf_firstAside(const Act& aircraft) {
  const auto& track = aircraft.track;
  if (aircraft.phase != PHASE_NEW || track.size() < 3) return false;
  const TrackPoint& first = track[0];
  if (first.airborne || track[1].airborne || track[2].airborne || first.groundSpeed > kTaxiKnots ||
      track[1].groundSpeed > kTaxiKnots)
    return false;
  const auto beyondTaxi = [](const TrackPoint& from, const TrackPoint& to) {
    return gf_beyondTaxi(at(from), from.timestamp, at(to), to.timestamp);
  };
  const auto standsAt = [](const TrackPoint& p, const TrackPoint& place) {
    return p.groundSpeed == 0.0 && gf_distanceNm(at(p), at(place)) <= kStillNm;
  };
  // Standing there for some seconds since: a jump of a few seconds would be the
  // second place, the first report its true one.
  const bool standsElsewhere = standsAt(track[1], track[1]) && standsAt(track[2], track[1]) &&
                               aircraft.lastSeen.timestamp - track[1].timestamp >= kStoodSeconds &&
                               gf_distanceNm(aircraft.lastSeen.at, at(track[1])) <= kStillNm &&
                               gf_distanceNm(at(first), at(track[1])) > kStandingStillNm;
  if ((!beyondTaxi(first, track[1]) && !standsElsewhere) || beyondTaxi(track[1], track[2])) return false;
  // Back near it: a later point, or a report not taken yet, as one held aside.
  const auto backNear = [&](const LatLon& p) { return gf_distanceNm(at(first), p) <= kStandingStillNm; };
  const auto& held = aircraft.heldAside;
  if (backNear(aircraft.lastSeen.at) || (held && backNear({held->point.latitude, held->point.longitude})))
    return false;
  return std::none_of(track.begin() + 1, track.end(), [&](const TrackPoint& p) { return backNear(at(p)); });
}

// In flight as at its creation, one ground point among airborne ones is a 0-ft
// glitch of the transponder, not a touchdown: taken, it would put the aircraft
// on the ground kilometres short of the runway. The point being flown to stays.
void gf_dropGroundGlitch(Act& aircraft, const TrackPoint& point) {
  const std::deque<TrackPoint>& track = aircraft.track;
  if (aircraft.onGround || !point.airborne || track.size() < 2 || track.back().airborne ||
      !track[track.size() - 2].airborne)
    return;
  aircraft.track.pop_back();
}

namespace {

bool lf_beyondTaxi(const LatLon& from, double fromTime, const TrafficRecord& record) {
  return gf_beyondTaxi(from, fromTime, {record.point.latitude, record.point.longitude}, record.timestamp);
}

}  // namespace

std::optional<TrafficRecord> gf_confirmHeldAside(Act& aircraft, const TrafficRecord& record) {
  TrafficRecord held = *std::exchange(aircraft.heldAside, std::nullopt);
  if (lf_beyondTaxi({held.point.latitude, held.point.longitude}, held.timestamp, record)) return std::nullopt;
  return held;
}

bool gf_holdsAside(Act& aircraft, const TrafficRecord& record) {
  // Standing: as its track says, or as its reports show, whose speed may be stale.
  const TrackPoint& last = aircraft.track.back();
  const Act::ReportFix& taken = aircraft.recentFixes[aircraft.recentFixCount - 1];
  const bool stillSince = aircraft.lastSeen.timestamp > taken.timestamp &&
                          gf_distanceNm(aircraft.lastSeen.at, taken.at) <= kStillNm;
  const bool standing = !last.airborne && (last.stationary || stillSince);
  if (record.point.airborne || !standing ||
      !lf_beyondTaxi(aircraft.lastSeen.at, aircraft.lastSeen.timestamp, record))
    return false;
  aircraft.heldAside = record;
  return true;
}
