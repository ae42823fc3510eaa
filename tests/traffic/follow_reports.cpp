#include "follow_reports.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>

#include "airports/apf_loading.h"
#include "airports/bgl_airports.h"
#include "airports/stand.h"
#include "core/format.h"
#include "core/log.h"
#include "core/parameters.h"
#include "doubles.h"
#include "scenario_driver.h"
#include "test_support.h"
#include "tools/simstandin/scenario.h"
#include "traffic/arbitration.h"
#include "traffic/engine.h"
#include "traffic/readers.h"
#include "traffic/sim_queues.h"
#include "traffic/update_queue.h"

namespace sweep {
namespace {

constexpr double kMetresPerDegree = 111195.0;
constexpr double kKnotsPerMetrePerTick = 100.0 * 3600.0 / 1852.0;
constexpr std::int64_t kFirstLineTick = 100;
constexpr std::int64_t kShownAfter = kUpdateDueTicks;  // a report is shown this long after it came
constexpr std::int64_t kPlayTicks = 12000;             // 120 s past the entry
constexpr std::int64_t kPlayAfterEventTicks = 6000;    // 60 s past a lift-off or a parking
constexpr std::int64_t kPlayOnTicks = 9000;            // 90 s past its last report's showing
constexpr std::size_t kMutatedLine = 10;
constexpr double kPauseSeconds = 40.0;
constexpr double kAsideMetres = 80.0;
constexpr double kEntryCeilingFt = 3000.0;
constexpr double kEntryReachNm = 5.0;
constexpr double kFeetPerHpa = 27.3;
constexpr int kStandardQnh = 1013;
constexpr std::size_t kSpoiltOnOtherDaysEvery = 5;
constexpr double kSparseGapsS[] = {10, 13, 15, 11, 14, 12};

// The checks a user makes by eye.
constexpr double kGroundOffTrackM = 50.0;
constexpr double kAirOffTrackM = 300.0;
constexpr double kCreatedOffReportM = 100.0;
constexpr double kClimbingFpm = 256.0;
constexpr double kLiftOffPastAirborneM = 500.0;
constexpr double kReportsApartTicks = 500.0;
constexpr std::int64_t kSpeedWindowTicks = 300;  // speeds judged over 3 s
constexpr std::int64_t kSlowForTicks = 500;
constexpr double kStillMetres = 2.0;
// A standing aircraft's positions drift no faster than this, and stay this near where it stopped.
constexpr double kStopDriftKts = 2.5;
constexpr double kStopScatterM = 10.0;
constexpr double kMovedOnMetres = 50.0;
constexpr double kClaimReachM = 35.0;
constexpr double kCreatedParkedReachM = 55.0;
constexpr double kRestTicks = 30000;  // 5 minutes of reports at a stand
constexpr double kStandLeftM = 85.0;
constexpr std::int64_t kLeaveWithinTicks = 3000;
constexpr double kLeftMetres = 5.0;
constexpr std::int64_t kShortLifeTicks = 6000;
constexpr std::int64_t kRejoinTicks = 6000;  // a minute to rejoin its reports after a pause
// No report for this long is a pause: longer than a sparse feed's gaps, and
// long enough for the engine's points to run out before the next one is shown.
constexpr std::int64_t kPauseTicks = 2000;
constexpr const char* kThroughAPause = "flies on or waits through a pause, then rejoins";
constexpr double kFlyingAboveFieldFt = 300.0;
constexpr double kMostClimbFtPerS = 100.0;
constexpr double kEndReachM = 25.0;     // the last reports may fall within 20 m of the one before
constexpr std::size_t kSpeedSteps = 5;  // a jump aside and back is two steps of them
constexpr double kCreepingKts = 5.0;
constexpr std::int64_t kPullOutTicks = 2500;  // two spans at the stand speed
// The pull-out and push-back go their own way at the stand speed; then it
// catches up with its reports at no more than taxi speed.
constexpr std::int64_t kLeavingStandTicks = 6000;
constexpr const char* kLeavesStandItsOwnWay = "leaves its stand by a pull-out or push-back, then catches up";
constexpr const char* kThroughAShortStop =
    "rolls on through a short stop of its reports, as a ground track does";
constexpr std::int64_t kShortStopTicks = 1500;
constexpr double kSamePlaceMetres = 1.0;
constexpr std::int64_t kBrakingTicks = 1000;  // 30 kt lost within 10 s
constexpr double kBrakingKts = 30.0;
constexpr double kSpeedingUpKts = 10.0;
// Along its line, behind or ahead of where its reports were when shown.
constexpr double kGroundTimeOffS = 3.0;
constexpr double kAirTimeOffS = 5.0;
constexpr std::int64_t kSettleTicks = 500;  // its first 5 s on the ground
constexpr double kSameStretchM = 10.0;
constexpr double kAlongSlackM = 10.0;
// A report that only a day's high pressure puts on the ground: it flies this high.
constexpr double kTrulyFlyingFt = 50.0;
// Its wheels off by no more than this in a rotation, it is not yet flying.
constexpr double kRotatingFt = 10.0;
constexpr const char* kPressureAltitudeAtZero = "an arrival whose pressure altitude reaches 0 before the runway";
constexpr std::int64_t kCreationLeadTicks = 300;  // created up to 3 s before its first point is due
// Past a landing's touchdown report, the flare may float on before the wheels touch.
constexpr double kFlareFloatM = 500.0;
// Off its stand: its reports 10 m away for good, it 5 m within 30 s of their showing.
constexpr double kStandOffMetres = 10.0;
constexpr std::int64_t kRestAtStandTicks = 2000;
constexpr double kStandGoneMetres = 25.0;
constexpr double kTaxiMetresPerSecond = 30.0 * 1852.0 / 3600.0;
// Its reports resting on a stand for a minute, within a few metres of it: it parks there.
constexpr double kOnStandM = 5.0;
constexpr std::int64_t kRestOnStandTicks = 6000;
// Once its reports have ended: a roll faster than a taxi is on a runway, where
// nothing stands; an arrival's roll-out is no faster than their last 10 s.
constexpr double kTaxiKts = 30.0;
constexpr std::int64_t kLastReportsTicks = 1000;
constexpr double kGainingKts = 5.0;
constexpr double kRunwayReachM = 50.0;
constexpr double kRunwayOnM = 3000.0;  // how far a runway runs on past a fast last report
constexpr double kEndStopM = 20.0;
constexpr std::int64_t kStandsForTicks = 500;
constexpr double kStaleSpeedKts = 25.0;  // a reported speed this far from its positions' is stale
// A take-off roll: two reports in a row at this speed, or a straight roll from
// where its reports stood, gaining at least this much a second.
constexpr double kTakeOffTestKts = 43.0;
constexpr double kStoodKts = 1.0;
constexpr double kStraightRollM = 20.0;
constexpr double kLineUpGainKtsPerS = 1.5;
constexpr double kOutOfLineM = 60.0;
// A landing roll that touched down behind its reports gains on them within
// 20 s, a tenth of a second each second or more.
constexpr const char* kCatchesUpAfterTouchdown = "touched down behind its reports, gains on them on its roll";
constexpr std::int64_t kCatchUpTicks = 2000;
constexpr double kGainingSecondsPerSecond = 0.1;
constexpr std::int64_t kGainedOverTicks = 200;  // a report this far from where its neighbours put it is out of line
constexpr double kSpeedReadingKts = 2.0;
constexpr std::int64_t kSurgeWindowTicks = 100;  // on points of its own it moves smoothly: speeds over 1 s

std::filesystem::path lf_data(const std::string& name) {
  return std::filesystem::path(SKLM_TEST_DATA_DIR) / name;
}
std::filesystem::path lf_demo(const std::string& name) {
  return std::filesystem::path(SKLM_TEST_DATA_DIR) / ".." / ".." / "demo" / name;
}

LatLon lf_offset(LatLon from, double bearingDeg, double metres) {
  const double b = bearingDeg * std::numbers::pi / 180.0;
  return {
      from.lat + metres * std::cos(b) / kMetresPerDegree,
      from.lon + metres * std::sin(b) / (kMetresPerDegree * std::cos(from.lat * std::numbers::pi / 180.0))};
}

const std::vector<World>& lf_worlds() {
  // The fields of the demo's airport lists; the day's pressure of each recording.
  static const std::vector<World> worlds{
      {"ESSA",
       {59.651901245117, 17.918600082397},
       137.0,
       1031,
       lf_demo("essa_sim.json"),
       {lf_demo("essa_airport.json")}},
      // The demo's stands, and a row of the sweep's own that faces along its lane.
      {"LFBO",
       {43.629101, 1.36382},
       499.0,
       1013,
       lf_demo("lfbo_sim.json"),
       {lf_demo("lfbo_airport.json"), lf_data("traffic/lfbo_lane_stands.json")}},
  };
  return worlds;
}

// Splits a recording into one track per aircraft whose type the program can create.
void lf_addRecording(std::vector<Track>& tracks, const std::filesystem::path& file,
                     const std::string& world) {
  std::map<std::string, std::size_t> byHexid;
  for (const std::string& line : fileLines(file)) {
    const auto f = gf_fields(line);
    if (f.size() < 15 || f[0] != "RTTFC" || f[kType].empty() || f[kType] == "null") continue;
    auto [at, added] = byHexid.try_emplace(f[kHexid], tracks.size());
    if (added) {
      tracks.emplace_back().name = f[kCallsign];
      tracks.back().world = world;
    }
    tracks[at->second].lines.push_back(line);
  }
}

// ---------------------------------------------------------------------------
// A run: the feed, the engine's state tick by tick, the stand-in's trace.

struct Report {
  std::int64_t tick = 0;  // when it came
  LatLon at;
  double speedKts = 0;  // the ground speed reported
  double x = 0, y = 0;  // metres east and north of the field
  double verticalSpeed = 0;
  bool airborne = false;  // as the program reads the report played
  // As the program reads the report on its track's own day: where the aircraft
  // flies and climbs, whatever another day's pressure makes of its altitude.
  double dayAltitude = 0;
  bool dayAirborne = false;
  bool plausible = true;  // its altitude one an aircraft could reach from the report before
  // Above the field by its pressure altitude and the pressure the program is
  // given; 0 for a report that carries none.
  double heightFt = 0;
};

struct Seen {
  std::int64_t tick = 0;
  bool present = false;
  bool onGround = false;
  bool invented = false;  // flying or rolling on points of its own
  bool holding = false;   // standing on the ground for reports to come
  std::uint32_t phase = PHASE_NEW;
  std::uint32_t standId = 0;
  bool landed = false;
  std::int64_t groundSince = -1;  // the tick it last came onto the ground
  LatLon at;
  double altitude = 0;
};

struct Event {
  std::int64_t tick;
  enum Kind { tookOff, landed, arrivedAtStand, parks, removedWhileHeld } kind;
  std::uint32_t standId = 0;
  LatLon at;
  double altitude = 0;
};

class Judge {
 public:
  Judge(const Case& c, const World& world, std::vector<Report> reports, std::vector<Seen> seen,
        std::vector<Event> events, std::map<std::uint32_t, scenario::TracedObject> objects,
        std::vector<Stand> stands, std::int64_t closeTick, int ticksPerFrame)
      : m_case(c),
        m_world(world),
        m_reports(std::move(reports)),
        m_seen(std::move(seen)),
        m_events(std::move(events)),
        m_objects(std::move(objects)),
        m_stands(std::move(stands)),
        m_closeTick(closeTick),
        m_ticksPerFrame(ticksPerFrame) {
    double s = 0;
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
      const double step =
          i > 0 ? std::hypot(m_reports[i].x - m_reports[i - 1].x, m_reports[i].y - m_reports[i - 1].y) : 0;
      s += step;
      m_along.push_back(s);
      if (m_places.empty() || step > kSamePlaceMetres)
        m_places.push_back({s, m_reports[i].tick, m_reports[i].tick, i});
      else
        m_places.back().lastTick = m_reports[i].tick;
      m_reportTicks.push_back(static_cast<double>(m_reports[i].tick));
    }
    for (const Place& place : m_places) {
      m_placeAlongs.push_back(place.along);
      m_placeTicks.push_back(static_cast<double>(place.firstTick));
    }
    // A first report out of line behind the next ones, a position sent stale,
    // shows no speed of the aircraft's: theirs is measured from those after it.
    if (m_places.size() >= 3) {
      std::size_t next = 2;
      while (next + 1 < m_places.size() && m_places[next].firstTick - m_places[1].firstTick < kSpeedWindowTicks)
        ++next;
      if (placeKnots(0, 1) > 1.5 * placeKnots(1, next) + 20.0) m_firstSpeedPlace = 1;
    }
  }

  std::vector<Finding> judge() {
    if (m_reports.empty()) return m_findings;
    m_climbs = climbs();
    for (const auto& [id, object] : m_objects) {
      judgePlace(object);
      judgeGroundSpeed(object);
      judgeShortLife(object);
    }
    judgeNeverCreated();
    judgeLiftOffs();
    judgeStands();
    judgeParksWhereReportsRest();
    judgeAfterReportsEnd();
    return m_findings;
  }

  void add(const std::string& check, std::int64_t tick, double excess, const std::string& unit,
           const std::string& excusedBy = {}) {
    for (Finding& f : m_findings) {
      if (f.check != check || f.excusedBy != excusedBy) continue;
      const double was = gf_number(f.amount);
      if (excess > was) f.amount = sk::format("{:.1f} {}", excess, unit);
      return;
    }
    m_findings.push_back({m_case.track->name, m_case.entry + 1, m_case.mutation, m_case.conditions, check, tick,
                          sk::format("{:.1f} {}", excess, unit), excusedBy});
  }

 private:
  struct Near {
    double metres = std::numeric_limits<double>::infinity();
    double along = 0;  // metres along the reports' line
  };

  double x(const LatLon& p) const {
    return (p.lon - m_world.field.lon) * kMetresPerDegree *
           std::cos(m_world.field.lat * std::numbers::pi / 180.0);
  }
  double y(const LatLon& p) const { return (p.lat - m_world.field.lat) * kMetresPerDegree; }
  double metres(const LatLon& a, const LatLon& b) const { return std::hypot(x(a) - x(b), y(a) - y(b)); }

  // The place on the stretch from report i to the next nearest to p.
  Near onStretch(std::size_t i, const LatLon& p) const {
    const double px = x(p), py = y(p);
    const Report& a = m_reports[i];
    const Report& b = m_reports[std::min(i + 1, m_reports.size() - 1)];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return {std::hypot(px - a.x - t * dx, py - a.y - t * dy), m_along[i] + t * std::sqrt(len2)};
  }

  // The stretches of the reports shown around the tick (the engine shows each
  // some 30 s after it came): [from, to).
  std::pair<std::size_t, std::size_t> shownAround(std::int64_t tick, std::int64_t around) const {
    const auto first = std::lower_bound(m_reports.begin(), m_reports.end(), tick - kShownAfter - around,
                                        [](const Report& r, std::int64_t t) { return r.tick < t; });
    const auto last = std::upper_bound(m_reports.begin(), m_reports.end(), tick - kShownAfter + around,
                                       [](std::int64_t t, const Report& r) { return t < r.tick; });
    const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first - m_reports.begin() - 1, 0));
    return {from, std::max(static_cast<std::size_t>(last - m_reports.begin()), from + 1)};
  }

  // The nearest place on the line through the reports, searched among the reports shown around the tick.
  Near nearest(const LatLon& p, std::int64_t tick, std::int64_t around = 9000) const {
    const auto [from, to] = shownAround(tick, around);
    Near best;
    for (std::size_t i = from; i < to; ++i)
      if (const Near n = onStretch(i, p); n.metres < best.metres) best = n;
    return best;
  }

  // The tick a run of places along the line (non-decreasing) first, or last, stood at `along`.
  static double tickAt(const std::vector<double>& alongs, const std::vector<double>& ticks, double along,
                       bool latest) {
    const auto it = latest ? std::upper_bound(alongs.begin(), alongs.end(), along)
                           : std::lower_bound(alongs.begin(), alongs.end(), along);
    const auto i = static_cast<std::size_t>(it - alongs.begin());
    if (i == 0) return ticks.front();
    if (i == alongs.size()) return ticks.back();
    return ticks[i - 1] + (along - alongs[i - 1]) / (alongs[i] - alongs[i - 1]) * (ticks[i] - ticks[i - 1]);
  }

  // When the reports were at a place along their line, earliest and latest (ticks
  // they came). Read report by report, and from place to place: a position that
  // freezes for seconds and jumps on moved on all the while.
  std::pair<double, double> timesAt(double along) const {
    const double smooth = tickAt(m_placeAlongs, m_placeTicks, along, false);
    return {std::min(tickAt(m_along, m_reportTicks, along, false), smooth),
            std::max(tickAt(m_along, m_reportTicks, along, true), smooth)};
  }

  // Seconds the object at p is behind (positive) or ahead of (negative) where its
  // reports were when shown, along their line: the least over the stretches shown
  // around the tick that pass as near as the nearest (the line may cross itself).
  std::optional<double> secondsBehind(const LatLon& p, std::int64_t tick) const {
    const double shown = static_cast<double>(tick - kShownAfter);
    if (shown < static_cast<double>(m_reports.front().tick) || shown > static_cast<double>(m_reports.back().tick))
      return std::nullopt;
    const auto [from, to] = shownAround(tick, kSpeedWindowTicks * 10);
    std::vector<Near> near;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = from; i < to; ++i) {
      near.push_back(onStretch(i, p));
      best = std::min(best, near.back().metres);
    }
    std::optional<double> least;
    for (const Near& n : near) {
      if (n.metres > best + kSameStretchM) continue;
      // A few metres either way are no time: a stop the reports make is a place, not an instant.
      const double earliest = timesAt(n.along - kAlongSlackM).first, latest = timesAt(n.along + kAlongSlackM).second;
      const double off = shown < earliest ? shown - earliest : shown > latest ? shown - latest : 0.0;
      if (!least || std::abs(off) < std::abs(*least)) least = off;
    }
    if (least) *least /= 100.0;
    return least;
  }
  Near nearestAnywhere(const LatLon& p) const {
    return nearest(p, 0, std::numeric_limits<std::int32_t>::max());
  }

  // Whether it flew or rolled on points of its own, or stood waiting for
  // reports (`orHeld`), within the ticks before.
  bool inventedWithin(std::int64_t tick, std::int64_t ticks, bool orHeld = false) const {
    const auto from = std::lower_bound(m_seen.begin(), m_seen.end(), tick - ticks,
                                       [](const Seen& s, std::int64_t t) { return s.tick < t; });
    return std::any_of(from, m_seen.end(),
                       [&](const Seen& s) { return s.tick <= tick && (s.invented || (orHeld && s.holding)); });
  }

  // Whether its reports paused in the ticks before they were shown at the tick.
  bool reportsPausedWithin(std::int64_t tick, std::int64_t ticks) const {
    const std::int64_t from = tick - kShownAfter - ticks, to = tick - kShownAfter;
    for (std::size_t i = 1; i < m_reports.size(); ++i)
      if (m_reports[i].tick - m_reports[i - 1].tick > kPauseTicks && m_reports[i].tick >= from &&
          m_reports[i - 1].tick <= to)
        return true;
    return false;
  }

  // On points of its own through a pause of its reports, or waiting for them
  // (`orHeld`), within the minute before: it rejoins them. The holds the engine
  // makes where they never paused have no such leeway.
  bool throughAPause(std::int64_t tick, bool orHeld = false) const {
    return inventedWithin(tick, kRejoinTicks, orHeld) && reportsPausedWithin(tick, kRejoinTicks);
  }

  // Whether it stood on a stand (or, `pushedBack`, was pushed back from one) within the ticks before.
  bool leftStandWithin(std::int64_t tick, std::int64_t ticks, bool pushedBack = false) const {
    return std::any_of(m_seen.begin(), m_seen.end(), [&](const Seen& s) {
      return s.tick <= tick && s.tick >= tick - ticks && s.present &&
             (s.phase == PHASE_PARKED ||
              (pushedBack && (s.phase == PHASE_PUSHBACK || s.phase == PHASE_PUSHBACK_DONE)));
    });
  }

  std::size_t indexAt(double along) const {
    const auto i =
        static_cast<std::size_t>(std::upper_bound(m_along.begin(), m_along.end(), along) - m_along.begin());
    return i == 0 ? 0 : i - 1;
  }

  const Seen* seenAt(std::int64_t tick) const {
    const auto it = std::upper_bound(m_seen.begin(), m_seen.end(), tick,
                                     [](std::int64_t t, const Seen& s) { return t < s.tick; });
    return it == m_seen.begin() ? nullptr : &*(it - 1);
  }

  std::int64_t tickOf(std::int64_t frame) const { return frame * m_ticksPerFrame - 1; }

  // The gap between the reports the engine shows at this tick.
  double reportGapAt(std::int64_t tick) const {
    const std::int64_t shown = tick - kShownAfter;
    const auto after = std::lower_bound(m_reports.begin(), m_reports.end(), shown,
                                        [](const Report& r, std::int64_t t) { return r.tick < t; });
    if (after == m_reports.begin() || after == m_reports.end())
      return std::numeric_limits<double>::infinity();
    return static_cast<double>(after->tick - (after - 1)->tick);
  }

  // The speeds the reports show at a place on their line, at least and at most.
  // Real surface positions freeze for seconds and jump on, and jump aside and
  // back: over at least 3 s around the place, the steps between the places they
  // move to (a repeated position is no place of its own) give a median and a
  // mean, and reports that stand at the place for 3 s may show a stop. Not known
  // across a pause in the reports.
  struct Speeds {
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = std::numeric_limits<double>::quiet_NaN();
  };
  Speeds reportedSpeedsAt(double along) const {
    if (std::isnan(along) || m_places.size() < 2) return {};
    const auto at = std::upper_bound(m_places.begin(), m_places.end(), along,
                                     [](double a, const Place& p) { return a < p.along; });
    const std::size_t k = std::max(
        at == m_places.begin() ? 0 : static_cast<std::size_t>(at - m_places.begin()) - 1, m_firstSpeedPlace);
    const std::size_t last = m_places.size() - 1;
    if (m_firstSpeedPlace >= last) return {};
    std::size_t from = std::min(k, last - 1), to = from + 1;
    while (
        (m_places[to].firstTick - m_places[from].firstTick < kSpeedWindowTicks || to - from < kSpeedSteps) &&
        (from > m_firstSpeedPlace || to < last)) {
      if (from > m_firstSpeedPlace) --from;
      if (to < last) ++to;
    }
    for (std::size_t i = m_places[from].firstReport; i < m_places[to].firstReport; ++i)
      if (m_reports[i + 1].tick - m_reports[i].tick > kReportsApartTicks) return {};
    std::vector<double> steps;
    for (std::size_t i = from; i < to; ++i) steps.push_back(placeKnots(i, i + 1));
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    const double median = steps[steps.size() / 2], mean = placeKnots(from, to);
    const Place& here = m_places[k];
    const bool stands =
        along - here.along <= kStillMetres && here.lastTick - here.firstTick >= kSpeedWindowTicks;
    return {stands ? 0.0 : std::min(median, mean), std::max(median, mean)};
  }

  // Knots from one place of the reports to another.
  double placeKnots(std::size_t a, std::size_t b) const {
    return (m_places[b].along - m_places[a].along) /
           static_cast<double>(std::max<std::int64_t>(m_places[b].firstTick - m_places[a].firstTick, 1)) *
           kKnotsPerMetrePerTick;
  }

  void judgePlace(const scenario::TracedObject& object) {
    if (object.createFrame >= 0) {
      const std::int64_t createTick = tickOf(object.createFrame);
      const LatLon created{object.createLat, object.createLon};
      double best = std::numeric_limits<double>::infinity();
      for (const Report& r : m_reports)
        if (r.tick <= createTick) best = std::min(best, metres(created, r.at));
      if (best > kCreatedOffReportM)
        add("(a) created away from its reports", createTick, best - kCreatedOffReportM, "m");
      judgeCreatedPastFirst(object, created, createTick);
      if (!object.createdOnGround) judgeCreatedInTheAir(object, createTick);
    }
    for (const auto& fix : object.path) {
      const std::int64_t tick = tickOf(fix.frame);
      const Seen* s = seenAt(tick);
      if (!s || !s->present || s->invented || tick >= m_closeTick) continue;
      const LatLon p{fix.lat, fix.lon};
      const double limit = s->onGround ? kGroundOffTrackM : kAirOffTrackM;
      Near n = nearest(p, tick);
      if (n.metres > limit) n = nearestAnywhere(p);
      if (n.metres > limit)
        add(s->onGround ? "(a) off its reports on the ground" : "(a) off its reports in the air", tick,
            n.metres - limit, "m",
            throughAPause(tick) ? kThroughAPause : "");
      const std::size_t i = indexAt(n.along);
      const Report& a = m_reports[i];
      const Report& b = m_reports[std::min(i + 1, m_reports.size() - 1)];
      if (s->onGround && s->phase != PHASE_LIFTOFF) {
        const double above = std::min(a.dayAltitude, b.dayAltitude) - m_world.elevationFt;
        // Read on the ground by a high pressure's altitudes, the program can only put it there.
        const bool readOnGround = !a.airborne || !b.airborne;
        if (a.dayAirborne && b.dayAirborne && a.plausible && b.plausible && above > kFlyingAboveFieldFt)
          add("(b) on the ground where its reports fly", tick, above, "ft",
              readOnGround ? kPressureAltitudeAtZero : "");
      }
      // In the air where its reports, as the program reads them, stand or roll on
      // the ground: not where they climb, nor in the flare past the last airborne one.
      const auto standsOrRolls = [](const Report& r) { return !r.airborne && r.verticalSpeed <= kClimbingFpm; };
      if (!s->onGround && fix.altitudeFt - m_world.elevationFt > kRotatingFt && standsOrRolls(a) &&
          standsOrRolls(b) && !inClimb(n.along) && n.along > touchdownBefore(i) + kFlareFloatM) {
        const bool flies = a.heightFt > kTrulyFlyingFt && b.heightFt > kTrulyFlyingFt;
        add("(b2) airborne where its reports are on the ground", tick, fix.altitudeFt - m_world.elevationFt,
            "ft", flies ? kPressureAltitudeAtZero : "");
      }
      judgeTimeAlong(object, *s, p, tick);
    }
  }

  // Nothing created while its reports, on the ground, set off and move on past
  // where they first were: reports that stood or came once make none.
  void judgeNeverCreated() {
    if (std::any_of(m_objects.begin(), m_objects.end(), [](const auto& o) { return o.second.createFrame >= 0; }))
      return;
    const Report& last = m_reports.back();
    if (m_reports.size() < 3 || last.tick + kShownAfter + kSettleTicks >= m_closeTick ||
        std::any_of(m_reports.begin(), m_reports.end(), [](const Report& r) { return r.airborne; }))
      return;
    std::set<std::pair<double, double>> places;
    for (const Report& r : m_reports) places.insert({r.at.lat, r.at.lon});
    const double moved = metres(m_reports.front().at, last.at);
    if (places.size() >= 3 && moved > kMovedOnMetres)
      add("(e) never created while its reports move on the ground", last.tick + kShownAfter, moved, "m");
  }

  // The first object created past a first ground report that the next ones
  // confirm: on their line, its step to the second one what their speeds make
  // of the time between them (a roll that slows covers less and less). A
  // landing first seen at its touchdown appears there, not 600 m on; a first
  // report out of place, a position sent stale, goes.
  void judgeCreatedPastFirst(const scenario::TracedObject& object, const LatLon& created, std::int64_t createTick) {
    if (m_reports.size() < 3 || std::any_of(m_objects.begin(), m_objects.end(), [&](const auto& other) {
          return other.second.createFrame >= 0 && other.second.createFrame < object.createFrame;
        }))
      return;
    // Reports in the air in hand when it is created make a track of both, whose first points go.
    if (std::any_of(m_reports.begin(), m_reports.end(),
                    [&](const Report& r) { return r.airborne && r.tick <= createTick; }))
      return;
    const Report& first = m_reports[0];
    const Report& second = m_reports[1];
    const Report& third = m_reports[2];
    const auto explained = [](const Report& a, const Report& b, double metres) {
      const double seconds = static_cast<double>(b.tick - a.tick) / 100.0;
      return std::abs(metres - (a.speedKts + b.speedKts) / 2.0 / kKnotsPerMetrePerTick * 100.0 * seconds) <=
             kOutOfLineM;
    };
    const double step = metres(first.at, second.at), next = metres(second.at, third.at);
    if (step <= kCreatedOffReportM || !explained(first, second, step) || !explained(second, third, next) ||
        next <= 0.0)
      return;
    // Off the line through the next two, measured behind them.
    const double dx = third.x - second.x, dy = third.y - second.y;
    if (std::abs((first.x - second.x) * dy - (first.y - second.y) * dx) / next > kOutOfLineM) return;
    const double past = metres(created, first.at);
    if (past > kCreatedOffReportM && past > metres(created, second.at))
      add("(a) created past a first report its next ones confirm", createTick, past, "m");
  }

  // Created in the air after reports that stand or roll on the ground (two or
  // more: one is a 0-ft glitch of a flight) since it was last seen, up to the one
  // it is created from.
  void judgeCreatedInTheAir(const scenario::TracedObject& object, std::int64_t createTick) {
    std::int64_t since = 0;
    for (const auto& [id, other] : m_objects)
      for (const std::int64_t frame : other.removeFrames)
        if (tickOf(frame) < createTick) since = std::max(since, tickOf(frame) - kShownAfter);
    std::size_t onGround = 0, flying = 0;
    for (const Report& r : m_reports) {
      if (r.tick < since || r.tick > createTick - kShownAfter + kCreationLeadTicks) continue;
      if (r.airborne || r.verticalSpeed > kClimbingFpm) continue;
      ++onGround;
      if (r.heightFt > kTrulyFlyingFt) ++flying;
    }
    if (onGround < 2) return;
    const double above = object.path.empty() ? 0.0 : object.path.front().altitudeFt - m_world.elevationFt;
    add("(b2) created airborne, its reports on the ground", createTick, above, "ft",
        flying == onGround ? kPressureAltitudeAtZero : "");
  }

  // Along its line: behind or ahead of where its reports were when shown.
  void judgeTimeAlong(const scenario::TracedObject& object, const Seen& s, const LatLon& p, std::int64_t tick) {
    if (s.holding || s.phase == PHASE_PARKED || s.phase == PHASE_PUSHBACK || s.phase == PHASE_PUSHBACK_DONE ||
        reportGapAt(tick) > kReportsApartTicks)
      return;
    if (s.onGround ? tick - std::max(tickOf(object.createFrame), s.groundSince) < kSettleTicks
                   : metres(p, m_world.field) > kEntryReachNm * 1852.0)
      return;
    const std::optional<double> behind = secondsBehind(p, tick);
    const double limit = s.onGround ? kGroundTimeOffS : kAirTimeOffS;
    if (!behind || std::abs(*behind) <= limit) return;
    const char* excuse = throughAPause(tick, true)                           ? kThroughAPause
                         : leftStandWithin(tick, kLeavingStandTicks, true)   ? kLeavesStandItsOwnWay
                         : catchesUpAfterTouchdown(object, s, *behind, tick) ? kCatchesUpAfterTouchdown
                         : !s.onGround || !shortStopNear(tick - kShownAfter) ? ""
                                                                             : kThroughAShortStop;
    add(sk::format("(a2) {} its reports {}", *behind > 0 ? "behind" : "ahead of",
                   s.onGround ? "on the ground" : "in the air"),
        tick, std::abs(*behind) - limit, "s", excuse);
  }

  // Touched down behind its reports, within the air's leeway of them, a landing
  // roll gains on them second by second at a catch-up's pace, not at once: it
  // is behind by less than 2 s before (the measure scatters by a few tenths).
  bool catchesUpAfterTouchdown(const scenario::TracedObject& object, const Seen& s, double behind,
                               std::int64_t tick) const {
    if (!s.onGround || !s.landed || behind <= 0.0 || behind > kAirTimeOffS || tick - s.groundSince > kCatchUpTicks)
      return false;
    const auto before = std::find_if(object.path.rbegin(), object.path.rend(),
                                     [&](const auto& fix) { return tickOf(fix.frame) <= tick - kGainedOverTicks; });
    if (before == object.path.rend()) return false;
    const std::optional<double> then = secondsBehind({before->lat, before->lon}, tickOf(before->frame));
    return then && *then - behind >= kGainingSecondsPerSecond * static_cast<double>(kGainedOverTicks) / 100.0;
  }

  // Reports that repeat one position, or drift from it as a standing
  // aircraft's do over seconds, for less than 15 s between moves (a
  // transponder that updates its position rarely): the engine lets such a
  // short stop of a ground track go, and the aircraft rolls on through it.
  bool shortStopNear(std::int64_t reportTick) const {
    const auto stands = [&](const Report& from, const Report& to) {
      return metres(to.at, from.at) <=
             std::max(kStillMetres, kStopDriftKts / kKnotsPerMetrePerTick * static_cast<double>(to.tick - from.tick));
    };
    for (std::size_t i = 1; i < m_reports.size(); ++i) {
      if (!stands(m_reports[i - 1], m_reports[i])) continue;
      std::size_t end = i;
      while (end + 1 < m_reports.size() && stands(m_reports[end], m_reports[end + 1]) &&
             metres(m_reports[end + 1].at, m_reports[i - 1].at) <= kStopScatterM)
        ++end;
      const std::int64_t from = m_reports[i - 1].tick, to = m_reports[end].tick;
      if (end + 1 < m_reports.size() && to - from < kShortStopTicks && reportTick >= from - kShortStopTicks &&
          reportTick <= to + kShortStopTicks)
        return true;
      i = end;
    }
    return false;
  }

  // Along the line, the first report on the ground after the last one before
  // report i that the program reads airborne (its touchdown); -inf when none.
  double touchdownBefore(std::size_t i) const {
    for (std::size_t j = i + 1; j-- > 0;)
      if (m_reports[j].airborne) return m_along[std::min(j + 1, i)];
    return -std::numeric_limits<double>::infinity();
  }

  bool inClimb(double along) const {
    return std::any_of(m_climbs.begin(), m_climbs.end(),
                       [&](const Climb& c) { return along >= c.from && along <= c.to; });
  }

  // Positions of the object on the ground, by tick.
  struct Fix {
    std::int64_t tick;
    LatLon at;
  };

  void judgeGroundSpeed(const scenario::TracedObject& object) {
    std::vector<Fix> fixes;
    for (const auto& fix : object.path) fixes.push_back({tickOf(fix.frame), {fix.lat, fix.lon}});
    auto at = [&](std::int64_t tick) {
      const auto it = std::lower_bound(fixes.begin(), fixes.end(), tick,
                                       [](const Fix& f, std::int64_t t) { return f.tick < t; });
      return it == fixes.end() ? fixes.back() : *it;
    };
    std::int64_t slowSince = -1, stillSince = -1;
    struct Sample {
      std::int64_t tick;
      double shownKts, reportedKts;
    };
    std::deque<Sample> history;
    for (const Fix& fix : fixes) {
      const std::int64_t tick = fix.tick;
      const Seen* s = seenAt(tick);
      const bool judged = s && s->present && s->onGround && !s->invented && s->phase != PHASE_PARKED &&
                          s->phase != PHASE_PUSHBACK && s->phase != PHASE_PUSHBACK_DONE &&
                          tick < m_closeTick && reportGapAt(tick) <= kReportsApartTicks &&
                          tick - kSpeedWindowTicks >= fixes.front().tick &&
                          tick + kSpeedWindowTicks <= fixes.back().tick;
      if (!judged) {
        slowSince = stillSince = -1;
        history.clear();
        continue;
      }
      const Fix before = at(tick - kSpeedWindowTicks / 2), after = at(tick + kSpeedWindowTicks / 2);
      const double shownKts =
          metres(before.at, after.at) / static_cast<double>(after.tick - before.tick) * kKnotsPerMetrePerTick;
      const Near n = nearest(fix.at, tick);
      const Speeds reported = reportedSpeedsAt(n.along);
      const Speeds ahead =
          reportedSpeedsAt(n.along + reported.high / kKnotsPerMetrePerTick * kSpeedWindowTicks);
      // Where its reports end it stands, as they do.
      if (std::isnan(reported.low) || std::isnan(ahead.low) || n.along > m_along.back() - kEndReachM) {
        slowSince = stillSince = -1;
        history.clear();
        continue;
      }
      if (shownKts > 1.5 * reported.high + 20.0)
        add("(c) faster than its reports on the ground", tick, shownKts - 1.5 * reported.high - 20.0, "kt");
      // Braking hard while its reports clearly speed up (the least they show now is
      // 10 kt above the most they showed then).
      history.push_back({tick, shownKts, reported.high});
      while (history.front().tick < tick - kBrakingTicks) history.pop_front();
      const Sample& earlier = history.front();
      if (tick - earlier.tick >= kBrakingTicks - kSpeedWindowTicks &&
          earlier.shownKts - shownKts > kBrakingKts && reported.low >= earlier.reportedKts + kSpeedingUpKts)
        add("(c) slowing while its reports speed up", tick, earlier.shownKts - shownKts, "kt");
      const double reportedKts = reported.low;
      const double aheadKts = ahead.low;
      // Below a walking pace reports creep and jitter: standing there is no fault.
      const bool slow =
          reportedKts > kCreepingKts && shownKts < 0.5 * reportedKts && aheadKts >= reportedKts - 1.0;
      if (!slow) {
        slowSince = -1;
      } else if (slowSince < 0) {
        slowSince = tick;
      } else if (tick - slowSince > kSlowForTicks) {
        // Rejoining its reports after a pause ahead of where they are shown, it
        // waits for them: the speed they show at its place is the one they reach it with.
        const std::optional<double> behind = secondsBehind(at(slowSince).at, slowSince);
        const bool waitsAhead =
            throughAPause(slowSince, true) && behind && *behind < -kGroundTimeOffS;
        // Pushed back, it starts its engines where the push ended and sets off
        // once its reports are clear of the spot, as its rule asks.
        add("(c) slower than half its reports on the ground", slowSince, reportedKts - shownKts, "kt",
            leftStandWithin(slowSince, kPullOutTicks) ? "pulls out of its stand at the stand speed"
            : leftStandWithin(slowSince, kPullOutTicks, true)
                ? "sets off from its push-back spot once its reports are clear of it"
            : waitsAhead ? kThroughAPause
                         : "");
      }
      // Standing still while the reports it shows move on past it.
      const Fix still = at(tick + kSpeedWindowTicks);
      if (metres(fix.at, still.at) > kStillMetres) {
        stillSince = -1;
        continue;
      }
      if (stillSince < 0) stillSince = tick;
      if (tick - stillSince < kSlowForTicks - kSpeedWindowTicks) continue;
      const auto shownFrom = std::lower_bound(m_reports.begin(), m_reports.end(), stillSince - kShownAfter,
                                              [](const Report& r, std::int64_t t) { return r.tick < t; });
      const auto shownTo =
          std::upper_bound(m_reports.begin(), m_reports.end(), tick + kSpeedWindowTicks - kShownAfter,
                           [](std::int64_t t, const Report& r) { return t < r.tick; });
      if (shownTo - shownFrom < 2) continue;
      const double movedOn = std::hypot((shownTo - 1)->x - shownFrom->x, (shownTo - 1)->y - shownFrom->y);
      // One report out there, or one place repeated, is a jump: moving on is two places past it.
      std::set<std::pair<double, double>> beyond;
      for (auto r = shownFrom; r != shownTo; ++r)
        if (m_along[static_cast<std::size_t>(r - m_reports.begin())] - n.along > kMovedOnMetres)
          beyond.insert({r->at.lat, r->at.lon});
      if (movedOn > kMovedOnMetres && beyond.size() >= 2)
        add("(c) standing still while its reports move on", stillSince, movedOn, "m");
    }
  }

  // Its track has run out: no report came in the time it takes to show one.
  bool reportsPausedAt(std::int64_t tick) const {
    return std::none_of(m_reports.begin(), m_reports.end(), [&](const Report& r) {
      return r.tick > tick - kShownAfter - static_cast<std::int64_t>(kReportsApartTicks) && r.tick <= tick;
    });
  }

  void judgeShortLife(const scenario::TracedObject& object) {
    if (object.removeFrames.empty() || object.createFrame < 0) return;
    const std::int64_t created = tickOf(object.createFrame), removed = tickOf(object.removeFrames.front());
    if (removed >= m_closeTick || removed - created >= kShortLifeTicks) return;
    if (reportsPausedAt(removed)) return;
    const bool held = std::any_of(m_events.begin(), m_events.end(), [&](const Event& e) {
      return e.kind == Event::removedWhileHeld && e.tick >= created && e.tick <= removed;
    });
    add("(e) removed within 60 s of its creation", removed, static_cast<double>(removed - created) / 100.0,
        "s", held ? "a held aircraft whose reports come back far away is removed" : "");
  }

  // Climbs in the reports: after two ground reports or more, reports airborne or
  // climbing faster than 256 ft/min (pressure altitudes lag the climb on a
  // high-pressure day). A lift-off belongs between the last report before the
  // first one climbing that fast and 500 m past the first airborne one (or the
  // last report, when none came airborne).
  struct Climb {
    double from;  // along its line: no lift-off before
    double to;    // no lift-off past
    bool used = false;
  };
  std::vector<Climb> climbs() const {
    std::vector<Climb> out;
    auto rising = [&](std::size_t i) {
      return m_reports[i].dayAirborne || m_reports[i].verticalSpeed > kClimbingFpm;
    };
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
      if (!rising(i) || (i > 0 && rising(i - 1))) continue;
      // First seen in its climb, its reports still on the ground; else after a
      // roll: one ground report among airborne ones is a glitch, not a roll.
      const bool onTheGround = !m_reports[i].dayAirborne;
      if (i == 0 ? !onTheGround : (i == 1 ? !onTheGround : rising(i - 2))) continue;
      std::size_t airborne = i;
      while (airborne + 1 < m_reports.size() && !m_reports[airborne].dayAirborne) ++airborne;
      out.push_back({m_along[i == 0 ? 0 : i - 1], m_along[airborne] + kLiftOffPastAirborneM});
    }
    return out;
  }

  // A climb that a high pressure's altitudes read on the ground: from the first
  // of its reports the program reads on the ground while they climb and fly, to
  // 500 m past the first it reads airborne after them (or its last report). The
  // rotation leaves the ground by 10 ft only past that one.
  bool inClimbReadOnGround(double along) const {
    const auto readOnGround = [](const Report& r) {
      return !r.airborne && r.verticalSpeed > kClimbingFpm && r.heightFt > kTrulyFlyingFt;
    };
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
      if (!readOnGround(m_reports[i]) || (i > 0 && readOnGround(m_reports[i - 1]))) continue;
      std::size_t airborne = i;
      while (airborne + 1 < m_reports.size() && !m_reports[airborne].airborne) ++airborne;
      if (along >= m_along[i] && along <= m_along[airborne] + kLiftOffPastAirborneM) return true;
    }
    return false;
  }

  // Where it leaves the ground after a take-off: the first frame 10 ft above where it rolled.
  std::pair<LatLon, std::int64_t> liftOffAfter(const Event& e) const {
    for (const auto& [id, object] : m_objects)
      for (const auto& fix : object.path)
        if (tickOf(fix.frame) >= e.tick && fix.altitudeFt > e.altitude + 10.0)
          return {{fix.lat, fix.lon}, tickOf(fix.frame)};
    return {e.at, e.tick};
  }

  void judgeLiftOffs() {
    std::vector<Climb> open = climbs();
    for (const Event& e : m_events) {
      if (e.kind != Event::tookOff) continue;
      const auto [off, offTick] = liftOffAfter(e);
      const double along = nearest(off, offTick).along;
      const auto climb = std::find_if(open.begin(), open.end(), [](const Climb& c) { return !c.used; });
      if (climb == open.end()) {
        // A take-off roll whose reports stop rolls on, and lifts off, on points of
        // its own. A departure first seen climbing, whose pressure altitudes a
        // high pressure reads as 0, is created on the ground and lifts off where they climb.
        // A roll after a landing is no take-off roll whose reports stopped.
        const Seen* s = seenAt(e.tick);
        const bool afterLanding = std::any_of(m_events.begin(), m_events.end(), [&](const Event& landing) {
          return landing.kind == Event::landed && landing.tick < e.tick;
        });
        // Its reports stopped in a take-off roll: a departure's.
        const auto shown = std::upper_bound(m_reports.begin(), m_reports.end(), e.tick - kShownAfter,
                                            [](std::int64_t t, const Report& r) { return t < r.tick; });
        // Reports that come back on the ground after a pause show that it did not take off.
        const bool backOnTheGround = shown != m_reports.begin() && shown != m_reports.end() &&
                                     shown->tick - (shown - 1)->tick > kPauseTicks && !shown->dayAirborne &&
                                     shown->verticalSpeed <= kClimbingFpm;
        const bool rolled = shown != m_reports.begin() &&
                            takeOffRoll(static_cast<std::size_t>(shown - m_reports.begin()) - 1) && !backOnTheGround;
        add("(b) took off where its reports do not climb", e.tick, 0, "",
            s && s->invented && !afterLanding && rolled
                ? "a take-off roll whose reports stop lifts off on invented points"
            : inClimbReadOnGround(along) ? "a departure whose pressure altitude reads 0 lifts off where it climbs"
                                         : "");
        continue;
      }
      climb->used = true;
      if (along < climb->from)
        add("(b) lifted off before its reports climb", offTick, climb->from - along, "m");
      if (along > climb->to)
        add("(b) lifted off 500 m past its first airborne report", offTick, along - climb->to, "m");
    }
    // Off the ground after a landing: only where its reports climb again.
    for (const Event& landing : m_events) {
      if (landing.kind != Event::landed) continue;
      const double landedAlong = nearest(landing.at, landing.tick).along;
      const bool climbsAgain = std::any_of(open.begin(), open.end(), [&](const Climb& c) {
        return c.to - kLiftOffPastAirborneM > landedAlong;
      });
      const auto airborne = std::find_if(m_seen.begin(), m_seen.end(), [&](const Seen& s) {
        return s.tick > landing.tick && s.present && !s.onGround && s.tick < m_closeTick;
      });
      if (!climbsAgain && airborne != m_seen.end())
        add("(b) airborne again after landing", airborne->tick, 0, "");
    }
  }

  // Reports of the whole recording, so that a stand is judged on where the
  // aircraft really stops, not on where this run stops playing it.
  bool reportsEndOrRestAt(const LatLon& stand, double reach) const {
    const auto& lines = m_case.track->lines;
    auto position = [&](const std::string& line) {
      const auto f = gf_fields(line);
      return LatLon{gf_number(f[kLat]), gf_number(f[kLon])};
    };
    if (metres(position(lines.back()), stand) <= reach) return true;
    double since = -1;
    for (const std::string& line : lines) {
      if (metres(position(line), stand) > reach) {
        since = -1;
        continue;
      }
      const double stamp = gf_stamp(line);
      if (since < 0) since = stamp;
      if ((stamp - since) * 100.0 >= kRestTicks) return true;
    }
    return false;
  }

  // Once its reports have ended (the last one shown), what it does on points of
  // its own: a departure in its roll rolls on, lifts off and goes; an arrival
  // rolls out no faster than its reports' last 10 s and stays on the ground;
  // and nothing stands on a runway, where a faster roll than a taxi's went.
  void judgeAfterReportsEnd() {
    const Report& last = m_reports.back();
    const std::int64_t ended = last.tick + kShownAfter;
    const Seen* atEnd = seenAt(ended);
    if (ended >= m_closeTick || !atEnd || !atEnd->present || !atEnd->onGround || last.dayAirborne) return;
    // Their last 10 s, from the report before them.
    std::size_t first = m_reports.size() - 1;
    while (first > 0 && m_reports[first].tick > last.tick - kLastReportsTicks) --first;
    double most = 0;
    for (std::size_t i = first; i < m_reports.size(); ++i) most = std::max(most, m_reports[i].speedKts);
    if (last.tick > m_reports[first].tick) most = std::max(most, alongKnots(first, m_reports.size() - 1));
    const auto after = std::lower_bound(m_seen.begin(), m_seen.end(), ended,
                                        [](const Seen& s, std::int64_t t) { return s.tick < t; });
    const auto onGroundUntil = std::find_if(after, m_seen.end(), [](const Seen& s) { return !s.present || !s.onGround; });
    const std::int64_t groundEnd = onGroundUntil == m_seen.end() ? m_closeTick : onGroundUntil->tick;
    if (takeOffRoll(m_reports.size() - 1)) {
      const bool liftsOff = std::any_of(m_events.begin(), m_events.end(),
                                        [&](const Event& e) { return e.kind == Event::tookOff && e.tick >= ended; });
      if (!liftsOff)
        add("(f) its roll's reports end and it does not lift off", ended,
            static_cast<double>(groundEnd - ended) / 100.0, "s");
    } else {
      if (onGroundUntil != m_seen.end() && onGroundUntil->present)
        add("(f) leaves the ground after its reports end on it", onGroundUntil->tick, 0, "");
      judgeRollOutSpeed(ended, groundEnd, most);
    }
    judgeStandingOnRunway(after, m_seen.end());
  }

  double alongKnots(std::size_t from, std::size_t to) const {
    return (m_along[to] - m_along[from]) /
           static_cast<double>(std::max<std::int64_t>(m_reports[to].tick - m_reports[from].tick, 1)) *
           kKnotsPerMetrePerTick;
  }

  // The reports up to report i show a roll on the ground gaining speed beyond
  // a taxi's over 10 s: by their positions, over their last 5 s against the 5 s
  // before, in which they moved, or by the speeds they carry.
  bool gainingRoll(std::size_t i) const {
    if (m_reports[i].dayAirborne) return false;
    // A feed that updates every 10-15 s has one report in those 10 s or none:
    // its last two steps tell.
    std::size_t mid = reportBefore(i, kLastReportsTicks / 2), first = reportBefore(i, kLastReportsTicks);
    if (mid == i && i > 0) mid = i - 1;
    if (first == mid && mid > 0) first = mid - 1;
    if (first == mid || mid == i) return false;
    // Positions that froze and jumped on make no roll; a speed stale for
    // minutes rises in none.
    const double late = alongKnots(mid, i), early = alongKnots(first, mid);
    const double reported = m_reports[i].speedKts;
    return (early >= kCreepingKts && late > kTaxiKts && late > early + kGainingKts) ||
           (reported > kTaxiKts && reported > m_reports[first].speedKts + kGainingKts);
  }

  // The report at least `ticks` before report i, or the first.
  std::size_t reportBefore(std::size_t i, std::int64_t ticks) const {
    std::size_t j = i;
    while (j > 0 && m_reports[j].tick > m_reports[i].tick - ticks) --j;
    return j;
  }

  // The reports up to report i are a take-off roll: a roll gaining speed beyond
  // a taxi's that two reports in a row show at 43 kt or more, by the speed they
  // carry and by their positions over 5 s, or that set off lined up from where
  // its reports stood. A taxi that speeds up on the apron is none, nor an
  // arrival first seen at speed whose positions slow.
  bool takeOffRoll(std::size_t i) const {
    if (!gainingRoll(i)) return false;
    // Over 5 s: a position that froze for seconds and jumped on shows no speed of a roll.
    const auto fast = [&](std::size_t k) {
      return !m_reports[k].dayAirborne && m_reports[k].speedKts >= kTakeOffTestKts &&
             alongKnots(reportBefore(k, kLastReportsTicks / 2), k) >= kTakeOffTestKts;
    };
    for (std::size_t k = reportBefore(i, kLastReportsTicks) + 1; k <= i; ++k)
      if (k >= 2 && fast(k) && fast(k - 1)) return true;
    return lineUpBefore(i).has_value();
  }

  // Its reports stood, then rolled on from there in a straight line and
  // gained speed beyond a taxi's at a take-off roll's rate, up to report i: a
  // departure that lined up on its runway. The report it stood at.
  std::optional<std::size_t> lineUpBefore(std::size_t i) const {
    std::size_t stood = i;
    while (stood > 0 && !(m_reports[stood].speedKts < kStoodKts &&
                          metres(m_reports[stood].at, m_reports[stood - 1].at) <= kStillMetres))
      --stood;
    if (stood == 0 || stood == i || m_reports[i].dayAirborne) return std::nullopt;
    const double dx = m_reports[i].x - m_reports[stood].x, dy = m_reports[i].y - m_reports[stood].y;
    const double length = std::hypot(dx, dy);
    if (length <= 0.0) return std::nullopt;
    for (std::size_t k = stood + 1; k < i; ++k)
      if (std::abs((m_reports[k].x - m_reports[stood].x) * dy - (m_reports[k].y - m_reports[stood].y) * dx) / length >
          kStraightRollM)
        return std::nullopt;
    // Gained at a steady rate from wherever in the time since it stood it set
    // off, it reaches v after v * v / 2a: a taxi that speeds up gains half as fast.
    const double knots = std::max(m_reports[i].speedKts, alongKnots(reportBefore(i, kLastReportsTicks / 2), i));
    const double speed = knots / kKnotsPerMetrePerTick * 100.0;
    if (knots <= kTaxiKts || speed * speed / (2.0 * length) < kLineUpGainKtsPerS / kKnotsPerMetrePerTick * 100.0)
      return std::nullopt;
    return stood;
  }

  // Faster than `most` on the ground between the ticks, over a second, as
  // it rolls on: not onto a stand it claims where they end.
  void judgeRollOutSpeed(std::int64_t from, std::int64_t to, double most) {
    for (const auto& [id, object] : m_objects) {
      const auto& path = object.path;
      for (std::size_t i = 0, j = 0; i < path.size(); ++i) {
        const std::int64_t tick = tickOf(path[i].frame);
        const Seen* s = seenAt(tick);
        if (tick < from || tick + kSurgeWindowTicks / 2 > to || !s || s->phase != PHASE_GROUND) continue;
        while (j < path.size() && tickOf(path[j].frame) < tick - kSurgeWindowTicks / 2) ++j;
        std::size_t k = i;
        while (k + 1 < path.size() && tickOf(path[k + 1].frame) <= tick + kSurgeWindowTicks / 2) ++k;
        const std::int64_t span = tickOf(path[k].frame) - tickOf(path[j].frame);
        if (span < kSurgeWindowTicks / 2) continue;
        const double shown = metres({path[j].lat, path[j].lon}, {path[k].lat, path[k].lon}) /
                             static_cast<double>(span) * kKnotsPerMetrePerTick;
        if (shown > most + kSpeedReadingKts)
          add("(f) faster than its reports' last 10 s once they end", tick, shown - most, "kt");
      }
    }
  }

  // Standing 5 s on a runway, where its reports rolled faster than a taxi
  // (or on along the line of a fast last report); not where they stood at their end.
  void judgeStandingOnRunway(std::vector<Seen>::const_iterator from, std::vector<Seen>::const_iterator to) {
    const auto standing = [](const Seen& s) {
      return s.present && s.onGround && s.phase != PHASE_PARKED && s.phase != PHASE_PUSHBACK &&
             s.phase != PHASE_PUSHBACK_DONE;
    };
    const std::vector<bool> runway = runwayStretches();
    for (auto s = from; s != to;) {
      if (!standing(*s)) {
        ++s;
        continue;
      }
      auto still = s;
      while (still != to && standing(*still) && metres(still->at, s->at) <= kStillMetres) ++still;
      const std::int64_t lasted = (still == to ? m_closeTick : still->tick) - s->tick;
      if (lasted >= kStandsForTicks && onRunway(s->at, runway))
        add("(f) stands on a runway after its reports end", s->tick, static_cast<double>(lasted) / 100.0, "s");
      s = still == s ? s + 1 : still;
    }
  }

  // The stretches from each report to the next that lie on a runway: where the
  // reports rolled faster than a taxi over 10 s, in a roll that reached 43 kt
  // by its positions or that was a take-off roll. A taxi that speeds up on the
  // apron lane makes none.
  std::vector<bool> runwayStretches() const {
    const std::size_t n = m_reports.size();
    std::vector<bool> rolling(n, false), runway(n, false);
    // Over 10 s: positions that freeze and jump on make no roll of a taxi.
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
      j = std::max(j, i);
      while (j + 1 < n && m_reports[j].tick < m_reports[i].tick + kLastReportsTicks) ++j;
      if (m_reports[j].tick - m_reports[i].tick < kLastReportsTicks || m_reports[i].dayAirborne ||
          m_reports[j].dayAirborne || !rollsFasterThanATaxi(i, j))
        continue;
      for (std::size_t k = i; k < j; ++k) rolling[k] = true;
    }
    for (std::size_t k = 0; k < n;) {
      if (!rolling[k]) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end < n && rolling[end]) ++end;
      bool onARunway = false;
      for (std::size_t m = k; m <= std::min(end, n - 1) && !onARunway; ++m)
        onARunway = alongKnots(reportBefore(m, kSpeedWindowTicks), m) >= kTakeOffTestKts || takeOffRoll(m);
      for (std::size_t m = k; m < end; ++m) runway[m] = onARunway;
      k = end;
    }
    // A roll from where it lined up runs on its runway however seldom it is reported.
    for (std::size_t i = 1; i < n; ++i)
      if (const std::optional<std::size_t> stood = lineUpBefore(i); stood && gainingRoll(i))
        for (std::size_t m = *stood; m < i; ++m) runway[m] = true;
    return runway;
  }

  bool rollsFasterThanATaxi(std::size_t i, std::size_t j) const {
    return j > i && alongKnots(i, j) > kTaxiKts;
  }

  bool onRunway(const LatLon& p, const std::vector<bool>& runway) const {
    const Report& last = m_reports.back();
    if (last.speedKts <= kCreepingKts && metres(p, last.at) <= kEndStopM) return false;
    const double px = x(p), py = y(p);
    const auto near = [&](double ax, double ay, double bx, double by) {
      const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
      return std::hypot(px - ax - t * dx, py - ay - t * dy) <= kRunwayReachM;
    };
    for (std::size_t k = 0; k + 1 < m_reports.size(); ++k)
      if (runway[k] && near(m_reports[k].x, m_reports[k].y, m_reports[k + 1].x, m_reports[k + 1].y)) return true;
    // The runway goes on past a roll on it whose reports end faster than a taxi,
    // their speed one their positions show over their last 10 s or 5 s: a stale
    // speed beside positions that froze and jumped on is none, and a roll that
    // gains speed shows its last one only over its last seconds.
    const std::size_t lastIndex = m_reports.size() - 1;
    const std::size_t from = reportBefore(lastIndex, kLastReportsTicks), mid = reportBefore(lastIndex, kLastReportsTicks / 2);
    const bool stale = std::abs(alongKnots(from, lastIndex) - last.speedKts) > kStaleSpeedKts &&
                       (mid == lastIndex || std::abs(alongKnots(mid, lastIndex) - last.speedKts) > kStaleSpeedKts);
    if (lastIndex == 0 || last.speedKts <= kTaxiKts || !runway[lastIndex - 1] || stale) return false;
    const Report& before = m_reports[lastIndex - 1];
    const double dx = last.x - before.x, dy = last.y - before.y, len = std::hypot(dx, dy);
    return len > 0 && near(last.x, last.y, last.x + dx / len * kRunwayOnM, last.y + dy / len * kRunwayOnM);
  }

  void judgeStands() {
    for (const Event& e : m_events) {
      if (e.kind != Event::arrivedAtStand && e.kind != Event::parks) continue;
      const Stand* stand =
          e.standId >= 1 && e.standId <= m_stands.size() ? &m_stands[e.standId - 1] : nullptr;
      if (!stand) continue;
      const LatLon at{stand->latitude, stand->longitude};
      const double reach = e.kind == Event::parks ? kCreatedParkedReachM : kClaimReachM;
      judgeOffStand(e);
      if (!reportsEndOrRestAt(at, reach)) {
        // With its reports paused the track ends in a stop, which may claim the
        // stand it stops at; reports that end there do not pause.
        const bool paused = e.kind == Event::arrivedAtStand && reportsPausedAt(e.tick) &&
                            std::any_of(m_reports.begin(), m_reports.end(),
                                        [&](const Report& r) { return r.tick > e.tick - kShownAfter; });
        add("(d) claimed a stand its reports only pass", e.tick, 0, stand->name,
            paused ? "a stop claims a stand while its reports pause" : "");
      }
      // Its reports leave the stand: so does it, within 30 s.
      // Two reports in a row out there: one is an outlier.
      auto out = [&](const Report& r) {
        return r.tick >= e.tick - kShownAfter && metres(r.at, at) > kStandLeftM;
      };
      const auto gone =
          std::adjacent_find(m_reports.begin(), m_reports.end(),
                             [&](const Report& a, const Report& b) { return out(a) && out(b); });
      if (gone == m_reports.end()) continue;
      const std::int64_t deadline = std::max(gone->tick, e.tick) + kLeaveWithinTicks;
      if (deadline >= m_closeTick) continue;
      bool left = false;
      for (const Seen& s : m_seen)
        if (s.tick >= e.tick && s.tick <= deadline && s.present && metres(s.at, e.at) > kLeftMetres)
          left = true;
      if (!left) add("(d) stayed on a stand its reports left", deadline, 0, stand->name);
    }
  }

  // Its reports rest on a stand for a minute or more: it parks there within 30 s
  // of their resting being shown, where it stands beside or on it.
  void judgeParksWhereReportsRest() {
    for (std::size_t i = 0; i < m_reports.size();) {
      std::size_t end = i + 1;
      while (end < m_reports.size() && metres(m_reports[end].at, m_reports[i].at) <= kStillMetres) ++end;
      const Report& rest = m_reports[i];
      const std::int64_t lasted = m_reports[end - 1].tick - rest.tick;
      i = end;
      const auto stand = std::find_if(m_stands.begin(), m_stands.end(), [&](const Stand& s) {
        return metres(rest.at, {s.latitude, s.longitude}) <= kOnStandM;
      });
      const std::int64_t deadline = rest.tick + kShownAfter + kLeaveWithinTicks;
      if (lasted < kRestOnStandTicks || stand == m_stands.end() || deadline >= m_closeTick) continue;
      const Seen* s = seenAt(deadline);
      if (!s || !s->present || !s->onGround || s->phase == PHASE_PARKED || s->phase == PHASE_TAXI_TO_STAND ||
          metres(s->at, {stand->latitude, stand->longitude}) > kClaimReachM)
        continue;
      add("(d) beside the stand its reports rest on, not parked", deadline, 0, stand->name);
    }
  }

  // Its reports rest at the stand and then move off it for good: so does it, 5 m
  // within 30 s of their showing 10 m away. A jump out there and back is no move.
  void judgeOffStand(const Event& e) {
    const auto shownFrom = std::lower_bound(m_reports.begin(), m_reports.end(), e.tick - kShownAfter,
                                            [](const Report& r, std::int64_t t) { return r.tick < t; });
    auto rest = m_reports.end();
    for (auto r = shownFrom; r != m_reports.end() && rest == m_reports.end(); ++r) {
      const auto left = std::find_if(r, m_reports.end(), [&](const Report& q) {
        return q.tick - r->tick > kRestAtStandTicks || metres(q.at, r->at) > kStandOffMetres;
      });
      if (left == m_reports.end() || left->tick - r->tick > kRestAtStandTicks) rest = r;
    }
    if (rest == m_reports.end()) return;
    auto off = rest;
    for (auto r = rest; r != m_reports.end(); ++r)
      if (metres(r->at, rest->at) <= kStandOffMetres) off = r + 1;
    if (off == m_reports.end()) return;
    // A move goes on, at no more than taxi speed from where it stood: a position
    // that jumps to another place and stays there is no aircraft leaving.
    const double seconds = static_cast<double>(off->tick - (off - 1)->tick) / 100.0;
    const bool goesOn = std::any_of(off, m_reports.end(), [&](const Report& r) {
      return metres(r.at, rest->at) > kStandGoneMetres;
    });
    if (!goesOn || metres(off->at, (off - 1)->at) > kTaxiMetresPerSecond * std::max(seconds, 1.0)) return;
    const std::int64_t deadline = std::max(off->tick + kShownAfter, e.tick) + kLeaveWithinTicks;
    if (deadline >= m_closeTick) return;
    const auto moved = std::find_if(m_seen.begin(), m_seen.end(), [&](const Seen& s) {
      return s.tick >= e.tick && s.present && metres(s.at, e.at) > kLeftMetres;
    });
    const std::int64_t late = (moved == m_seen.end() ? m_closeTick : moved->tick) - deadline;
    if (late > 0) add("(d2) on its stand while its reports move off it", deadline, static_cast<double>(late) / 100.0, "s");
  }

  const Case& m_case;
  const World& m_world;
  std::vector<Report> m_reports;
  std::vector<double> m_along;
  // Runs of reports at one position, along their line.
  struct Place {
    double along;
    std::int64_t firstTick, lastTick;
    std::size_t firstReport;
  };
  std::vector<Place> m_places;
  std::size_t m_firstSpeedPlace = 0;  // the first place the reports' speeds are measured from
  std::vector<double> m_reportTicks, m_placeAlongs, m_placeTicks;  // for times along the line
  std::vector<Climb> m_climbs;
  std::vector<Seen> m_seen;
  std::vector<Event> m_events;
  std::map<std::uint32_t, scenario::TracedObject> m_objects;
  std::vector<Stand> m_stands;
  std::int64_t m_closeTick;
  int m_ticksPerFrame;
  std::vector<Finding> m_findings;
};

// A spoilt report: the tenth after the entry (the pause starts there).
std::string lf_spoilt(const std::string& line, const std::string& before, Mutation mutation) {
  auto f = gf_fields(line);
  switch (mutation) {
    case Mutation::none:
    case Mutation::pause:
      return line;
    case Mutation::zeroAltitude:
      f[kAlt] = "0";
      break;
    case Mutation::repeatedPosition: {
      const auto b = gf_fields(before);
      f[kLat] = b[kLat];
      f[kLon] = b[kLon];
      break;
    }
    case Mutation::aside: {
      const LatLon moved =
          lf_offset({gf_number(f[kLat]), gf_number(f[kLon])}, gf_number(f[kTrack]) + 90.0, kAsideMetres);
      f[kLat] = sk::format("{:.6f}", moved.lat);
      f[kLon] = sk::format("{:.6f}", moved.lon);
      break;
    }
  }
  return gf_join(f);
}

// A pressure altitude read on a day whose pressure is `lowerHpa` below the
// recorded day's: about 27.3 ft higher a hectopascal. A transponder that sends
// 0 on the ground still does.
std::string lf_onOtherDay(const std::string& line, int lowerHpa) {
  auto f = gf_fields(line);
  const double altitude = gf_number(f[kAlt]);
  if (altitude == 0.0) return line;
  f[kAlt] = sk::format("{:.0f}", altitude + lowerHpa * kFeetPerHpa);
  return gf_join(f);
}

// A line as it is played, and as its track's own day had it.
struct PlayedLine {
  std::string text, day;
};

// The lines played from the entry under the case's conditions, with the tenth spoilt.
std::vector<PlayedLine> lf_playedLines(const Case& c) {
  const auto& all = c.track->lines;
  const int lowerHpa = c.conditions.qnh == 0 ? 0 : gf_world(c.track->world).qnh - c.conditions.qnh;
  std::vector<PlayedLine> lines;
  for (std::size_t i = c.entry, gap = 0; i < all.size();) {
    lines.push_back({lowerHpa == 0 ? all[i] : lf_onOtherDay(all[i], lowerHpa), all[i]});
    if (!c.conditions.sparse) {
      i += c.conditions.every;
      continue;
    }
    const double next = gf_stamp(all[i]) + kSparseGapsS[gap++ % std::size(kSparseGapsS)];
    while (i < all.size() && gf_stamp(all[i]) < next) ++i;
  }
  // A story is told to where its reports end, on a thinner feed too: a roll's
  // last report at 60 kt is the one a 10-15-s feed ends with, not one 13 s before.
  if (c.track->scripted && all.size() > c.entry && lines.back().day != all.back())
    lines.push_back({lowerHpa == 0 ? all.back() : lf_onOtherDay(all.back(), lowerHpa), all.back()});
  if (lines.size() <= kMutatedLine) return lines;
  if (c.mutation == Mutation::pause) {
    const double from = gf_stamp(lines[kMutatedLine].text);
    std::erase_if(lines, [&](const PlayedLine& line) {
      const double stamp = gf_stamp(line.text);
      return stamp >= from && stamp < from + kPauseSeconds;
    });
    return lines;
  }
  PlayedLine& spoilt = lines[kMutatedLine];
  const PlayedLine& before = lines[kMutatedLine - 1];
  spoilt.text = lf_spoilt(spoilt.text, before.text, c.mutation);
  spoilt.day = lf_spoilt(spoilt.day, before.day, c.mutation);
  return lines;
}

// The data base's category and half span of a type, from the wake class of its lines.
void lf_knowType(const std::string& line) {
  const auto f = gf_fields(line);
  const std::string wake = f.size() > kWake ? f[kWake] : "A3";
  const int category = wake == "A1" ? 0 : wake == "A5" ? 3 : 2;
  static const std::map<std::string, double> kSpanMetres{
      {"A20N", 35.8}, {"A21N", 35.8}, {"A319", 35.8}, {"A320", 35.8}, {"A321", 35.8}, {"A333", 60.3},
      {"A3ST", 44.8}, {"AT76", 27.0}, {"B738", 35.8}, {"E190", 28.7}, {"SIRA", 10.0}};
  const auto span = kSpanMetres.find(f[kType]);
  doubles::setModel(f[kType], category, (span == kSpanMetres.end() ? 35.8 : span->second) / 2.0 / 1852.0);
}

}  // namespace

std::vector<std::string> gf_fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t next = line.find(separator, at);
    fields.push_back(line.substr(at, next - at));
    if (next == std::string::npos) return fields;
    at = next + 1;
  }
}

std::string gf_join(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
  return line;
}

double gf_number(const std::string& text) {
  try {
    return text.empty() ? 0.0 : std::stod(text);
  } catch (const std::exception&) {
    return 0.0;
  }
}

double gf_stamp(const std::string& line) {
  return gf_number(gf_fields(line)[kStamp]);
}

// The world's stands as the scenery layout writes them, named and joined as a read of its file would.
std::vector<Stand> gf_stands(const World& world) {
  std::vector<Stand> stands;
  for (const std::filesystem::path& file : world.stands) {
    std::ifstream in(file);
    const nlohmann::json layout = nlohmann::json::parse(in);
    for (const auto& section : layout["sections"])
      for (const auto& airport : section["records"])
        for (const auto& spot : airport["spots"]) {
          const std::string name =
              lf_parkingName(spot["name"].get<std::uint32_t>()) + std::to_string(spot["number"].get<int>());
          Stand& stand = stands.emplace_back(
              name, std::vector<StandOption>{},
              StandPosition{spot["lat"], spot["lon"], spot["heading"].get<double>() * DEG_TO_RAD},
              spot["radius"].get<double>(), false, false, false);
          stand.index = static_cast<std::uint32_t>(stands.size());
        }
  }
  lf_findAdjacentStandsByPairs(stands);
  return stands;
}

const char* gf_mutationName(Mutation mutation) {
  switch (mutation) {
    case Mutation::none:
      return "plain";
    case Mutation::zeroAltitude:
      return "0 ft";
    case Mutation::repeatedPosition:
      return "repeated";
    case Mutation::pause:
      return "40-s pause";
    case Mutation::aside:
      return "80 m aside";
  }
  return "?";
}

const World& gf_world(const std::string& code) {
  for (const World& world : lf_worlds())
    if (world.code == code) return world;
  throw std::invalid_argument("no world " + code);
}

std::vector<Track> gf_recordedTracks() {
  std::vector<Track> tracks;
  lf_addRecording(tracks, lf_demo("essa_20210824_0900-0910.replay"), "ESSA");
  lf_addRecording(tracks, lf_demo("lfbo_20191111_1000-1010.replay"), "LFBO");
  lf_addRecording(tracks, lf_data("traffic/essa_20210824_0945_SAS69E_departure.txt"), "ESSA");
  for (Track& track : tracks) {
    track.otherDays = {kLowPressureDay, kHighPressureDay};
    track.feeds = {kEvery3rd, kEvery5th, kEvery10To15s};
    if (track.name == "SAS69E") {
      // Seen in each moment of its roll: it braked mid-runway when first taken at its 19th line.
      for (std::size_t line = 14; line < 25; ++line) track.alwaysEntered.push_back(line);
    } else if (track.name == "SAS1136") {
      // Its landing roll and first taxi, where stale speeds once made take-offs of it.
      for (std::size_t line = 0; line < track.lines.size() && track.alwaysEntered.size() < 30; ++line)
        if (gf_number(gf_fields(track.lines[line])[kAlt]) <= 0.0) track.alwaysEntered.push_back(line);
    }
  }
  return tracks;
}

std::vector<std::size_t> gf_entries(const Track& track, std::size_t k) {
  const World& world = gf_world(track.world);
  if (track.scripted) return track.alwaysEntered.empty() ? std::vector<std::size_t>{0} : track.alwaysEntered;
  std::set<std::size_t> entries(track.alwaysEntered.begin(), track.alwaysEntered.end());
  entries.insert(0);
  for (std::size_t i = k; i < track.lines.size(); i += std::max<std::size_t>(k, 1)) {
    const auto f = gf_fields(track.lines[i]);
    const LatLon at{gf_number(f[kLat]), gf_number(f[kLon])};
    if (gf_number(f[kAlt]) < kEntryCeilingFt && gf_distanceNm(at, world.field) <= kEntryReachNm)
      entries.insert(i);
  }
  return {entries.begin(), entries.end()};
}

std::vector<Finding> gf_runCase(const Case& c, const std::filesystem::path& scratch) {
  const World& world = gf_world(c.track->world);
  const int qnh = c.conditions.qnh == 0 ? world.qnh : c.conditions.qnh;
  const std::vector<PlayedLine> played = lf_playedLines(c);
  std::vector<std::string> lines;
  std::map<std::string, std::string> dayOf;
  for (const PlayedLine& line : played) {
    lines.push_back(line.text);
    dayOf.emplace(line.text, line.day);
  }
  const auto first = gf_fields(lines.front());
  const auto hexid = static_cast<std::uint32_t>(std::stoul(first[kHexid]));
  const auto epoch = static_cast<std::int64_t>(std::floor(gf_number(first[kStamp]))) - kFirstLineTick / 100;
  lf_knowType(lines.front());

  gf_startLog(scratch / "Log.txt");
  doubles::setRealMotion(true);
  standin::Scenario simulator = standin::gf_loadScenario(world.simulator);
  scenario::DriverSetup setup;
  setup.epoch = epoch;
  setup.ticksPerFrame = 3;
  setup.world = simulator;
  setup.user = {simulator.user.latDeg, simulator.user.lonDeg};
  setup.park = scenario::ParkAirport{world.code, world.field, world.elevationFt};
  setup.traceFile = scratch / "trace.jsonl";
  std::vector<Finding> findings;
  auto failed = [&](const std::string& what) {
    findings.push_back({c.track->name, c.entry + 1, c.mutation, c.conditions, "run failed", 0, what, {}});
  };
  try {
    scenario::Driver driver(setup);
    gStands = gf_stands(world);
    lf_onQnhDatagram(gWeatherReader, sk::format("{{\"QNH\":{}}}", qnh));
    gLiveryMemo[hexid] = "Known Livery";

    // What the parser takes of each line, at the tick it comes.
    scenario::FeedBuilder feed(static_cast<double>(epoch), 1);
    feed.addRecorded(lines, kFirstLineTick);
    std::vector<Report> reports;
    // The spoilt report is judged by the one it stands for: the aircraft was where
    // the report before and after it say, not 80 m aside or on the ground.
    const bool spoilt = c.mutation == Mutation::zeroAltitude || c.mutation == Mutation::repeatedPosition ||
                        c.mutation == Mutation::aside;
    const std::string spoiltLine = spoilt && lines.size() > kMutatedLine ? lines[kMutatedLine] : std::string();
    for (const scenario::FeedLine& line : feed.lines()) {
      if (!spoiltLine.empty() && line.text == spoiltLine) continue;
      lf_onTrafficDatagram(driver.reader(), line.text);
      const std::vector<TrafficRecord> records = testing_traffic::takeQueued();
      if (records.empty()) continue;
      const TrackPoint& point = records.front().point;
      Report r{line.tick, {point.latitude, point.longitude}, point.groundSpeed};
      r.verticalSpeed = point.verticalSpeed;
      r.airborne = point.airborne != 0;
      r.dayAltitude = point.altitude;
      r.dayAirborne = r.airborne;
      lf_onTrafficDatagram(driver.reader(), dayOf.at(line.text));
      for (const TrafficRecord& day : testing_traffic::takeQueued()) {
        r.dayAltitude = day.point.altitude;
        r.dayAirborne = day.point.airborne != 0;
      }
      if (const double sent = gf_number(gf_fields(line.text)[kAlt]); sent != 0.0)
        r.heightFt = sent + (qnh - kStandardQnh) * kFeetPerHpa - world.elevationFt;
      reports.push_back(r);
    }
    for (std::size_t i = 1; i < reports.size(); ++i) {
      const double seconds =
          std::max(static_cast<double>(reports[i].tick - reports[i - 1].tick) / 100.0, 1.0);
      reports[i].plausible =
          std::abs(reports[i].dayAltitude - reports[i - 1].dayAltitude) <= kMostClimbFtPerS * seconds;
    }
    // Beside the trace and the log, for a person looking into a row (--only keeps them).
    std::ofstream reportsOut(scratch / "reports.txt");
    reportsOut << "tick lat lon kt airborne day-ft\n";
    for (Report& r : reports) {
      r.x = (r.at.lon - world.field.lon) * kMetresPerDegree *
            std::cos(world.field.lat * std::numbers::pi / 180.0);
      r.y = (r.at.lat - world.field.lat) * kMetresPerDegree;
      reportsOut << sk::format("{} {:.6f} {:.6f} {:.1f} {} {:.0f}\n", r.tick, r.at.lat, r.at.lon, r.speedKts,
                               r.airborne ? 1 : 0, r.dayAltitude);
    }

    std::vector<Seen> seen;
    std::vector<Event> events;
    Seen last;
    // A script plays its whole story; reports that end within the play are
    // followed for 90 s past their last one's showing, so that what it does
    // then is judged.
    const std::int64_t lastShown = feed.lines().back().tick + kShownAfter;
    std::int64_t end = kFirstLineTick + kPlayTicks;
    if (c.track->scripted || lastShown < end) end = std::max(end, lastShown + kPlayOnTicks);
    while (driver.tick() < end) {
      driver.run(feed, 1);
      const Act* a = gf_findAct(hexid);
      Seen now;
      now.tick = driver.tick() - 1;
      if (a) {
        now.present = a->state == ACT_PRESENT;
        now.onGround = a->onGround;
        now.invented = a->extrapolationsLeft > 0 && !a->holding;
        now.holding = a->holding;
        now.phase = a->phase;
        now.standId = a->standId;
        now.landed = a->landed;
        now.groundSince = !now.onGround ? -1 : last.onGround ? last.groundSince : now.tick;
        now.at = {a->pose.latitude, a->pose.longitude};
        now.altitude = a->pose.altitude;
        const bool created = a->state >= ACT_CREATION_REQUESTED && last.phase == PHASE_NEW;
        if (created && a->phase == PHASE_PARKED)
          events.push_back({now.tick, Event::parks, a->standId, now.at, now.altitude});
        if (now.present && a->phase == PHASE_LIFTOFF && last.phase != PHASE_LIFTOFF) {
          events.push_back({now.tick, Event::tookOff, 0, now.at, last.altitude});
          end = std::max(end, now.tick + kPlayAfterEventTicks);
        }
        if (a->state == ACT_REMOVAL_REQUESTED && last.present && last.holding)
          events.push_back({now.tick, Event::removedWhileHeld, 0, now.at, now.altitude});
        if (now.landed && !last.landed) events.push_back({now.tick, Event::landed, 0, now.at, now.altitude});
        if (now.present && a->phase == PHASE_PARKED && last.phase == PHASE_TAXI_TO_STAND) {
          events.push_back({now.tick, Event::arrivedAtStand, a->standId, now.at, now.altitude});
          end = std::max(end, now.tick + kPlayAfterEventTicks);
        }
      }
      if (!a) now.phase = last.phase == PHASE_NEW ? PHASE_NEW : last.phase;
      seen.push_back(now);
      last = now;
      // Its reports are over and it is gone: nothing more to see.
      if (!a && feed.lines().back().tick < driver.tick() && gPendingCreationCount.load() == 0 &&
          std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.present; }))
        break;
    }
    const std::int64_t closeTick = driver.tick();
    driver.finish();
    // One row a rule, at its first frame.
    std::set<std::string> rules;
    for (const scenario::Violation& v : driver.check())
      if (rules.insert(v.rule).second)
        findings.push_back({c.track->name,
                            c.entry + 1,
                            c.mutation,
                            c.conditions,
                            "(e) trace checker: " + v.rule,
                            v.frame * setup.ticksPerFrame - 1,
                            v.detail,
                            {}});
    auto objects = scenario::gf_tracedObjects(setup.traceFile);
    Judge judge(c, world, std::move(reports), std::move(seen), std::move(events), std::move(objects), gStands,
                closeTick, setup.ticksPerFrame);
    for (Finding& f : judge.judge()) findings.push_back(std::move(f));
  } catch (const std::exception& e) {
    failed(e.what());
  }
  gStands.clear();
  gLiveryMemo.clear();
  doubles::setRealMotion(false);
  gf_closeLog();
  return findings;
}

std::vector<Case> gf_cases(const Track& track, std::size_t k) {
  const std::vector<std::size_t> entries = gf_entries(track, k);
  std::vector<Case> cases;
  for (const std::size_t entry : entries)
    for (const Mutation mutation : kMutations) cases.push_back({&track, entry, mutation, {}});
  // Spoilt on other days at one line in five, chosen by the line, not by its
  // place among the entries: the test's every 50th line and the whole sweep
  // play the same cases there, so the known rows of the one hold for the other.
  const auto spoiltOnOtherDays = [](std::size_t line) {
    return (line + line / kTestEveryKth) % kSpoiltOnOtherDaysEvery == 0;
  };
  for (const int qnh : track.otherDays)
    for (const std::size_t entry : entries)
      for (const Mutation mutation : kMutations)
        if (mutation == Mutation::none || spoiltOnOtherDays(entry))
          cases.push_back({&track, entry, mutation, {qnh, 1}});
  for (const Conditions& feed : track.feeds)
    for (const std::size_t entry : entries) cases.push_back({&track, entry, Mutation::none, feed});
  return cases;
}

std::string gf_playedName(Mutation mutation, const Conditions& conditions) {
  std::string name;
  if (conditions.qnh != 0) name = sk::format("{} hPa", conditions.qnh);
  if (conditions.sparse) name = "every 10-15 s";
  else if (conditions.every == 3) name = "every 3rd";
  else if (conditions.every != 1) name = sk::format("every {}th", conditions.every);
  if (mutation != Mutation::none || name.empty()) name += (name.empty() ? "" : ", ") + std::string(gf_mutationName(mutation));
  return name;
}

void gf_printTable(std::ostream& out, const std::vector<Finding>& findings) {
  out << sk::format("{:<9} {:>5} {:<20} {:<50} {:>7} {:>12}  {}\n", "track", "entry", "played", "check broken",
                    "tick", "by", "excused by");
  for (const Finding& f : findings)
    out << sk::format("{:<9} {:>5} {:<20} {:<50} {:>7} {:>12}  {}\n", f.track, f.entryLine,
                      gf_playedName(f.mutation, f.conditions), f.check, f.tick, f.amount, f.excusedBy);
}

std::vector<KnownRow> gf_readKnownRows(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<KnownRow> rows;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> f = gf_fields(line, '\t');
    if (f.size() != 5 || f[4].empty())
      throw std::runtime_error(sk::format("{}:{}: a row is track, entry, played, check and cause", file.string(), number));
    rows.push_back({f[0], std::stoul(f[1]), f[2], f[3], f[4]});
  }
  return rows;
}

std::filesystem::path gf_knownRowsFile() { return lf_data("traffic/follow_reports_known.tsv"); }

bool gf_matches(const KnownRow& row, const Finding& finding) {
  return row.track == finding.track && row.entryLine == finding.entryLine && row.check == finding.check &&
         row.played == gf_playedName(finding.mutation, finding.conditions);
}

}  // namespace sweep
