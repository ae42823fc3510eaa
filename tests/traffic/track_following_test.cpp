// Live aircraft flying their reported tracks through the engine's motion pass:
// records put into the simulator's state directly, reports taken at their
// queue ticks, the pose read after every pass.
#include <gtest/gtest.h>

#include <cmath>
#include <pugixml.hpp>
#include <functional>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header is not installed here).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                        void (*onFree)(const volatile void*));
#endif

#include "airports/apf_loading.h"
#include "airports/stand.h"
#include "core/geometry.h"
#include "core/parameters.h"
#include "doubles.h"
#include "link_reset.h"
#include "motion_support.h"
#include "scenario_driver.h"
#include "test_support.h"
#include "tools/tracemap/tracemap.h"
#include "traffic/arbitration.h"
#include "traffic/engine.h"
#include "traffic/engine_hooks.h"
#include "traffic/readers.h"
#include "traffic/report_judgement.h"
#include "traffic/sim_connection.h"
#include "traffic/sim_ids.h"
#include "traffic/sim_queues.h"
#include "traffic/track_following.h"
#include "traffic/update_queue.h"
#include "traffic/user_aircraft.h"

namespace {

using namespace motion_test;

// An invented point of a flying aircraft lies 8 s on at 95 % of the speed and is
// timed at the mean of the two speeds, to the nearest tick: a little early.
const std::int64_t kInventedPointTicks = std::llround(800.0 * 0.95 / 0.975);

using ScenarioCruise = Flight;
using ScenarioApproach = Flight;
using ScenarioReportsStop = Flight;
using ScenarioAntimeridian = Flight;

// Flies two legs of reports, turning from 090 to 120, and samples every pass. It checks four
// things: the distance from the reported line, the bank and its change per tick, and when each
// report is passed closest together with the heading held there.
TEST_F(ScenarioCruise, FollowsTheReportedLegsOnTimeWithinTheBankLimits) {
  const auto reports = legs({50.0, 8.0}, 450.0, 35000.0, 200, {{90.0, 40}, {120.0, 40}});
  add(presentAct(0x10001, 2, reports[0].point, 90.0 * kDeg));
  std::size_t next = 1;
  double prevBank = 0.0, worstOff = 0.0, worstBank = 0.0, worstBankStep = 0.0;
  // One slot per report: the tick of the closest pass, its distance in nm (1e9 until first
  // measured) and the heading at that moment.
  std::vector<std::int64_t> closestTick(reports.size(), 0);
  std::vector<double> closest(reports.size(), 1e9);
  std::vector<double> headingAt(reports.size(), 0.0);
  // The aircraft is created on reports[0] and may still be converging until reports[1] is due, so
  // the off-track check starts only after that tick.
  const std::int64_t firstSegmentEnds = reports[1].point.dueTick;
  // Flies until 3000 ticks after the last report's queue tick; the timing check below expects each
  // point to be passed about 3000 ticks after its queue tick.
  fly(0x10001, reports, next, reports.back().queueTick + 3000, [&](Act& a) {
    const LatLon p{a.pose.latitude, a.pose.longitude};
    // offTrack measures the distance in nm from the polyline through all the reports, not from the
    // current leg alone.
    if (gTick.load() > firstSegmentEnds) worstOff = std::max(worstOff, offTrack(p, reports));
    worstBank = std::max(worstBank, std::abs(a.pose.bank));
    worstBankStep = std::max(worstBankStep, std::abs(a.pose.bank - prevBank));
    prevBank = a.pose.bank;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const double d = gf_distanceNm(p, {reports[i].point.latitude, reports[i].point.longitude});
      // The comma expression updates all three slots together, so tick, distance and heading
      // always belong to the same pass.
      if (d < closest[i]) closest[i] = d, closestTick[i] = gTick.load(), headingAt[i] = a.pose.heading;
    }
  });
  // 0.01 nm is about 18 m, so the pose must stay on the reported line once the first segment is
  // flown.
  EXPECT_LT(worstOff, 0.01);
  EXPECT_LE(worstBank, 30.0 * kDeg + 1e-9);
  // The bank may change by at most 0.02 degrees per pass; at 30 degrees that spreads a full
  // roll-in over 1500 ticks.
  EXPECT_LE(worstBankStep, 0.02 * kDeg + 1e-9);
  // Skips reports 0 and 1, which the creation and first segment cover, and the last one, which has
  // no following leg to give a bearing.
  for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
    // The 1025-tick tolerance admits the 1000-tick window around a due tick plus a little more.
    EXPECT_NEAR(closestTick[i], reports[i].queueTick + 3000, 1025) << "point " << i;
    const LatLon from{reports[i].point.latitude, reports[i].point.longitude};
    const double legBearing = gf_bearing(from, {reports[i + 1].point.latitude, reports[i + 1].point.longitude});
    EXPECT_LT(std::abs(gf_angleDifference(headingAt[i], legBearing)), 1.0 * kDeg) << "point " << i;
  }
}

// Flies a straight-in descent to the park airport. It checks three things: flaps, throttle and
// gear go out once, inside 10 nm and 2050 ft above the field; the flare steps through four stages;
// and the nose never drops below -4 degrees.
TEST_F(ScenarioApproach, ConfiguresForTheParkAirportAndFlares) {
  {
    // 12 nm west of the airport at 100 ft, descending at 700 ft/min at 140 kt.
    const LatLon airport{50.0, 8.0};
    // 6076.11549 is the number of feet in a nautical mile, so this places the start 12 nm west of
    // the airport.
    const LatLon start = gf_destinationPoint(airport, 270.0 * kDeg, 12.0 * 6076.11549);
    // 700 ft/min at 140 kt is 300 ft per nm (140 kt = 2.333 nm/min), so 12 nm out starts 3600 ft
    // above the 100 ft field: 3700 ft.
    const double startAltitude = 100.0 + 12.0 * 300.0;
    auto reports = legs(start, 140.0, startAltitude, 200, {{90.0, 190}}, -700.0);
    // Reports at or below the field elevation become ground reports: altitude 0, not airborne, no
    // vertical speed.
    for (auto& r : reports)
      if (r.point.altitude <= 100.0) r.point.altitude = 0.0, r.point.airborne = 0, r.point.verticalSpeed = 0.0;
    gEngineParkAirport.code = "EDDF";
    gEngineParkAirport.latitude = airport.lat;
    gEngineParkAirport.longitude = airport.lon;
    gEngineParkAirport.altitude = 100.0;
    Act& first = add(presentAct(0x10002, 2, reports[0].point, 90.0 * kDeg));
    // agl is field-relative; the simulator would report it, so the test sets it by hand here and
    // on every pass below.
    first.agl = startAltitude - 100.0;
    // Emptied so that the check after the flight sees only this aircraft's lookup.
    gTwinCheckHexids.clear();
    std::size_t next = 1;
    int flaps3 = 0, throttle1 = 0;
    bool gearDown = false;
    std::vector<std::pair<double, double>> flare;  // agl at each new altStep of the flare
    double worstPitch = 0.0;
    fly(0x10002, reports, next, reports.back().queueTick + 3000, [&](Act& a) {
      a.agl = a.pose.altitude - 100.0;  // the simulator's report, every tick here
      const double nm = gf_distanceNm({a.pose.latitude, a.pose.longitude}, airport);
      for (const EventCmd& e : takeEvents()) {
        // The window in which each configuration command must be sent: within 10 nm of the airport
        // and 2050 ft above the field.
        const bool inside = nm <= 10.0 && a.agl <= 2050.0;
        if (e.eventId == EV_FLAPS_SET && e.value == 16383) {
          ++flaps3;
          EXPECT_TRUE(inside);
        }
        if (e.eventId == EV_THROTTLE_SET && e.value == 4914) {
          ++throttle1;
          EXPECT_TRUE(inside);
        }
        // Only the first gear-down event is checked and counted; repeats are allowed.
        if (e.eventId == EV_GEAR_SET && e.value == 1 && !gearDown) {
          gearDown = true;
          EXPECT_TRUE(inside);
        }
      }
      // Records one entry each time the flare's per-tick altitude step changes, pairing the height
      // above field with the new step.
      if (a.flareStage > 0 && (flare.empty() || flare.back().second != a.altStep))
        flare.emplace_back(a.agl + a.altStep * 0, a.altStep);
      worstPitch = std::min(worstPitch, a.pose.pitch);
    });
    EXPECT_EQ(flaps3, 1);
    EXPECT_EQ(throttle1, 1);
    EXPECT_TRUE(gearDown);
    EXPECT_EQ(gTwinCheckHexids, std::deque<std::uint32_t>{0x10002}) << "its coupled callsigns looked up once";
    // Four stages, each with its own descent step in ft per tick. Each stage must begin within 0.2
    // ft of 10 ft plus its listed height: 40, 30, 20 and 13 ft.
    ASSERT_EQ(flare.size(), 4u);
    const double steps[] = {-0.1, -0.075, -0.05, -0.025};
    const double heights[] = {30.0, 20.0, 10.0, 3.0};
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(flare[i].second, steps[i]);
      EXPECT_LE(flare[i].first, 10.0 + heights[i] + 0.2) << "stage " << i + 1;
      EXPECT_GT(flare[i].first, 10.0 + heights[i] - 0.2) << "stage " << i + 1;
    }
    EXPECT_GE(worstPitch, -4.0 * kDeg - 1e-9);
  }
}

// Starts 9.5 nm west on approach but flies west, away from the field. The go-around must go out
// once, beyond 10 nm, in this order: throttle, gear up (0), flaps 0. After it, goAroundDone is set
// and the approach flag is cleared.
TEST_F(ScenarioApproach, GoesAroundOnceWhenItFliesOutBeyondTenMiles) {
  const LatLon airport{50.0, 8.0};
  gEngineParkAirport.code = "EDDF";
  gEngineParkAirport.latitude = airport.lat;
  gEngineParkAirport.longitude = airport.lon;
  gEngineParkAirport.altitude = 100.0;
  const LatLon start = gf_destinationPoint(airport, 270.0 * kDeg, 9.5 * 6076.11549);
  // 1600 ft is 1500 ft above the 100 ft field, matching the agl set below.
  const auto reports = legs(start, 140.0, 1600.0, 200, {{270.0, 60}});
  Act& a = add(presentAct(0x10003, 2, reports[0].point, 270.0 * kDeg));
  a.approach = true;
  a.agl = 1500.0;
  std::size_t next = 1;
  std::vector<EventCmd> events;
  fly(0x10003, reports, next, reports.back().queueTick + 3000, [&](Act& act) {
    for (const EventCmd& e : takeEvents())
      if (e.eventId == EV_THROTTLE_SET || e.eventId == EV_GEAR_SET || e.eventId == EV_FLAPS_SET) {
        EXPECT_GT(gf_distanceNm({act.pose.latitude, act.pose.longitude}, airport), 10.0);
        events.push_back(e);
      }
  });
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].eventId, EV_THROTTLE_SET);
  EXPECT_EQ(events[0].value, 16383u);
  EXPECT_EQ(events[1].eventId, EV_GEAR_SET);
  EXPECT_EQ(events[1].value, 0u);
  EXPECT_EQ(events[2].eventId, EV_FLAPS_SET);
  EXPECT_EQ(events[2].value, 0u);
  EXPECT_TRUE(gActs.front().goAroundDone);
  EXPECT_FALSE(gActs.front().approach);
}

// The reports stop in flight. With the user 5 nm away, the aircraft flies on over eight invented
// points, each 5 % slower than the one before, and is then removed. With the user 45 nm away it is
// removed at once.
TEST_F(ScenarioReportsStop, AirborneFliesOnAndDisappears) {
  for (const double userNm : {5.0, 45.0}) {
    SCOPED_TRACE(userNm);
    // Each user distance needs a fresh engine, because the first run ends with the aircraft
    // removed.
    testing_traffic::resetEngine();
    gTick = static_cast<std::int32_t>(kStart);
    const auto reports = legs({50.0, 8.0}, 300.0, 20000.0, 200, {{45.0, 10}});
    // The user is placed due south of the start, 5 or 45 nm away.
    const LatLon user = gf_destinationPoint({50.0, 8.0}, 180.0 * kDeg, userNm * 6076.11549);
    gUserAc.latitude = user.lat;
    gUserAc.longitude = user.lon;
    add(presentAct(0x10004, 2, reports[0].point, 45.0 * kDeg));
    std::size_t next = 1;
    const std::int64_t lastDue = reports.back().point.dueTick;
    std::int64_t removedAt = 0, lastReached = 0;
    std::vector<double> speeds;
    double headingAfter = -1.0;
    fly(0x10004, reports, next, lastDue + 8000, [&](Act& a) {
      if (a.state == ACT_REMOVAL_REQUESTED && removedAt == 0) removedAt = gTick.load();
      // The count of invented points left reads 8 at the moment the last reported point is
      // reached, so that tick is kept as lastReached.
      if (a.extrapolationsLeft == 8 && lastReached == 0) lastReached = gTick.load();
      // Past the last due tick it holds its heading, and each new ground speed of its last track
      // point is recorded once.
      if (gTick.load() > lastDue && a.state == ACT_PRESENT) {
        if (headingAfter < 0) headingAfter = a.pose.heading;
        EXPECT_NEAR(a.pose.heading, headingAfter, 1e-9);
        if (!a.track.empty() && (speeds.empty() || speeds.back() != a.track.back().groundSpeed))
          speeds.push_back(a.track.back().groundSpeed);
      }
    });
    // Any distance over 39.5 nm counts as out of range: no invented points, and removal within
    // 1000 ticks of the last due tick.
    if (userNm > 39.5) {
      EXPECT_EQ(lastReached, 0);
      EXPECT_NEAR(removedAt, lastDue, 1000) << "at its first empty track";
      continue;
    }
    // The last point is reached within its windows of its due tick; then 8 points of 8 s.
    EXPECT_NEAR(lastReached, lastDue, 1000);
    // kInventedPointTicks is llround(800 * 0.95 / 0.975) = llround(779.49) = 779, so removal comes
    // exactly 8 * 779 = 6232 ticks after the last point.
    EXPECT_EQ(removedAt, lastReached + 8 * kInventedPointTicks);
    ASSERT_EQ(speeds.size(), 8u);
    // The invented speeds are 300 * 0.95^(i+1) kt: 285, 270.75, and so on down to about 199 kt for
    // the eighth.
    for (std::size_t i = 0; i < speeds.size(); ++i) EXPECT_NEAR(speeds[i], 300.0 * std::pow(0.95, i + 1), 1e-9);
  }
}

// A ground aircraft whose reports stop holds still. Alone, it goes in the 22nd minute after its
// point was due. With a ground neighbour almost on top of it, it is removed at that due tick.
TEST_F(ScenarioReportsStop, OnTheGroundHoldsThenGoes) {
  for (const bool neighbour : {false, true}) {
    SCOPED_TRACE(neighbour);
    testing_traffic::resetEngine();
    gTick = static_cast<std::int32_t>(kStart);
    TrackPoint standing;
    standing.latitude = 50.0;
    standing.longitude = 8.0;
    // Due 10 ticks after the start; both removal times below are counted from this tick.
    standing.dueTick = static_cast<std::uint32_t>(kStart + 10);
    Act own = presentAct(0x10005, 2, standing, 1.0);
    own.phase = PHASE_GROUND;
    add(std::move(own));
    if (neighbour) {
      // One minute of latitude is one nm, so adding 0.01/60 degrees moves the point 0.01 nm north.
      standing.latitude += 0.01 / 60.0;  // 0.01 nm: within 1.2 x the two half spans
      // The neighbour's point is due far in the future, so only the own aircraft's track runs out.
      standing.dueTick += 100000000;
      Act other = presentAct(0x10006, 2, standing, 1.0);
      other.phase = PHASE_GROUND;
      add(std::move(other));
    }
    std::int64_t removedAt = 0;
    const SimPose start = gActs.front().pose;
    std::size_t none = 0;
    // An empty report list means no new reports reach it; it runs 22 minutes at 6000 ticks per
    // minute.
    fly(0x10005, {}, none, kStart + 22 * 6000, [&](Act& a) {
      if (a.state == ACT_REMOVAL_REQUESTED && removedAt == 0) removedAt = gTick.load();
      // Position and heading must match the start exactly, not just nearly: a holding aircraft
      // must not drift at all.
      EXPECT_EQ(a.pose.latitude, start.latitude);
      EXPECT_EQ(a.pose.longitude, start.longitude);
      EXPECT_EQ(a.pose.heading, start.heading);
    });
    if (neighbour) {
      EXPECT_EQ(removedAt, kStart + 10);
    } else {
      // 21 * 6000 to 22 * 6000 ticks after the due tick: removal happens within the 22nd minute.
      EXPECT_GE(removedAt, kStart + 10 + 21 * 6000);
      EXPECT_LT(removedAt, kStart + 10 + 22 * 6000);
    }
  }
}

TEST_F(ScenarioAntimeridian, CrossesTheShortWay) {
  const auto reports = legs({10.0, 179.9}, 450.0, 35000.0, 200, {{90.0, 60}});
  ASSERT_LT(reports.back().point.longitude, -179.8);
  add(presentAct(0x10007, 2, reports[0].point, 90.0 * kDeg));
  std::size_t next = 1;
  double prevLon = reports[0].point.longitude, worstStep = 0.0, worstOff = 0.0;
  fly(0x10007, reports, next, reports.back().queueTick + 3000, [&](Act& a) {
    // A raw difference over 180 degrees is a wrap, so 360 minus it gives the real step. For
    // example, 179.999 to -179.999 is a raw 359.998, which becomes 0.002.
    double step = std::abs(a.pose.longitude - prevLon);
    if (step > 180.0) step = 360.0 - step;
    worstStep = std::max(worstStep, step);
    prevLon = a.pose.longitude;
    worstOff = std::max(worstOff, offTrack({a.pose.latitude, a.pose.longitude}, reports));
  });
  // 0.01 degrees per tick is far above the roughly 0.0002 that 450 kt at 10 N needs, but far below
  // a wrap jump.
  EXPECT_LT(worstStep, 0.01);
  EXPECT_LT(worstOff, 0.05);
}

// One row per timing or air rule: a set-up on a fresh aircraft and its check.
TEST_F(ScenarioCruise, TimingAndAirRules) {
  // A named check: each row's run adds its own aircraft after the loop below has reset the engine.
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  // Builds an airborne point at 20000 ft, 300 kt by default, due at the given tick.
  auto airborne = [](double lat, double lon, std::int64_t due, double knots = 300.0) {
    TrackPoint p;
    p.latitude = lat;
    p.longitude = lon;
    p.altitude = 20000.0;
    p.groundSpeed = knots;
    p.airborne = 1;
    p.dueTick = static_cast<std::uint32_t>(due);
    return p;
  };
  // The same point on the ground, at altitude 0.
  auto onGround = [&](double lat, double lon, std::int64_t due, double knots) {
    TrackPoint p = airborne(lat, lon, due, knots);
    p.airborne = 0;
    p.altitude = 0.0;
    return p;
  };
  const std::int64_t t = kStart;
  const std::vector<Row> rows = {
      {"a point due in under 25 ticks gets 25",
       [&] {
         // Heading 0 and a single front point; the report 0.001 degrees east is due 5 ticks on,
         // and both speeds are absurd.
         Act& a = add(presentAct(1, 2, airborne(50, 8, t), 0));
         a.track.push_back(airborne(50, 8.001, t + 5, 0.0));
         a.track.back().groundSpeed = 1e6;  // so fast that it would be due at once
         a.track.front().groundSpeed = 1e6;
         lf_followTrack(a);
         EXPECT_GE(a.track.front().dueTick, t);
         // The segment is stretched to its 25-tick minimum, so each tick moves a 25th of the 0.001
         // degree gap.
         EXPECT_NEAR(a.lonStep, 0.001 / 25.0, 1e-12);
       }},
      {"due ticks stay within the windows and never before now",
       [&] {
         Act& a = add(presentAct(1, 2, airborne(50, 8, t), 0));
         // 1 degree of longitude at 50 N is about 38.6 nm, which at 300 kt takes about 46300
         // ticks, far past the report's due tick.
         a.track.push_back(airborne(50, 9, t + 100));  // 38 nm at 300 kt: 46000 ticks
         lf_followTrack(a);
         // So the due tick is clamped to the end of its window: 100 ticks plus a 1000-tick window.
         EXPECT_EQ(a.track.front().dueTick, t + 100 + 1000);
         a.track.clear();
         a.track.push_back(airborne(50, 9, t));
         // A report 5000 ticks overdue behind the front point.
         a.track.push_back(airborne(50, 9.00001, t - 5000));  // long overdue
         lf_followTrack(a);
         // Its due tick is raised to now, never left in the past.
         EXPECT_EQ(a.track.front().dueTick, t);
         EXPECT_GT(a.lonStep, 0.0) << "a late report still moves it";
       }},
      {"two 0 kt reports give at least 1 kt",
       [&] {
         Act& a = add(presentAct(1, 2, airborne(50, 8, t, 0.0), 0));
         a.track.push_back(airborne(50, 8.0000001, t + 10, 0.0));
         // Both points report 0 kt and they are 10 ticks apart; the estimate may not fall below 1
         // kt.
         EXPECT_GE(lf_estimateSpeed(a), 1.0);
         a.track.back().longitude = 8.1;
         // 36000 ticks is 6 minutes, or 0.1 h, so the estimate is the distance times 10: about
         // 3.86 nm over 0.1 h, or 38.6 kt.
         a.track.back().dueTick = static_cast<std::uint32_t>(t + 36000);
         EXPECT_NEAR(lf_estimateSpeed(a), gf_distanceNm({50, 8}, {50, 8.1}) * 10.0, 1e-9);
       }},
      {"a stationary airborne point is skipped, not by a helicopter",
       [&] {
         // Category 2 and category 5 each get a stationary airborne point between two moving ones.
         for (AircraftCategory category : {2u, 5u}) {
           Act& a = add(presentAct(category, category, airborne(50, 8, t), 0));
           a.track.push_back(airborne(50, 8, t + 200));
           a.track.back().stationary = 1;
           a.track.push_back(airborne(50, 8.01, t + 400));
           lf_followTrack(a);
           // After the pass, category 5 keeps the stationary point at the front (8.0), while
           // category 2 has dropped it and is heading for 8.01.
           EXPECT_EQ(a.track.front().longitude, category == 5 ? 8.0 : 8.01) << category;
         }
       }},
      {"on approach a report 90 degrees behind is dropped",
       [&] {
         // Heading 090 on approach, so a report at 7.99 lies behind it and one at 8.01 lies ahead.
         Act& a = add(presentAct(1, 2, airborne(50, 8, t), 90.0 * kDeg));
         a.approach = true;
         TrackPoint behind = airborne(50, 7.99, t + 200);
         EXPECT_FALSE(lf_directionFilter(a, behind));
         TrackPoint ahead = airborne(50, 8.01, t + 200);
         EXPECT_TRUE(lf_directionFilter(a, ahead));
         a.phase = PHASE_AIRBORNE;
         // Offered through the normal intake, the report behind is still refused and the track
         // keeps only its first point.
         gf_takeTrackPoint(a, behind);
         EXPECT_EQ(a.track.size(), 1u);
       }},
      {"bank, bank step and pitch step limits by category; a reported roll bypasses them",
       [&] {
         // For each category 0 to 5: a full half-turn request clips to the category's bank step.
         // Near the bank limit, the step stops exactly at the limit. A 3000 ft/min climb clips to
         // the pitch step.
         for (AircraftCategory category = 0; category < 6; ++category) {
           const AirLimits& limits = gf_airLimits(category);
           Act& a = add(presentAct(10 + category, category, airborne(50, 8, t), 0));
           // A target PI away gives a negative bank step, of the category's full size.
           lf_setBankStep(a, PI, 1);
           EXPECT_DOUBLE_EQ(a.bankStep, -limits.maxBankStep);
           a.pose.bank = -limits.maxBank + 1e-6;
           lf_setBankStep(a, PI, 1);
           // 1e-6 short of the limit, the step shrinks to that gap instead of overshooting.
           EXPECT_NEAR(a.pose.bank + a.bankStep, -limits.maxBank, 1e-12);
           TrackPoint next = airborne(50, 8.1, t + 100);
           next.verticalSpeed = 3000.0;
           a.track.push_back(next);
           lf_startAirSegment(a, 25);
           EXPECT_DOUBLE_EQ(std::abs(a.pitchStep), limits.maxPitchStep);
           // Once a roll is reported on the next point, the limits are bypassed: the bank reaches
           // that roll in equal steps over the 25 ticks.
           a.track[1].roll = 1.0;
           lf_startAirSegment(a, 25);
           EXPECT_DOUBLE_EQ(a.bankStep, (1.0 - a.pose.bank) / 25.0);
         }
       }},
      {"below 1000 ft and not on approach a descending report still climbs",
       [&] {
         // Low (900 ft agl) and not on approach, with a report 1000 ft lower.
         Act& a = add(presentAct(1, 2, airborne(50, 8, t), 0));
         a.agl = 900.0;
         a.pose.altitude = 20000.0;
         a.track.push_back(airborne(50, 8.1, t + 1000));
         a.track[1].altitude = 19000.0;
         lf_startAirSegment(a, 1000);
         // 0.2 ft per tick is 1200 ft/min upward, although the report asks for a descent.
         EXPECT_DOUBLE_EQ(a.altStep, 0.2);
       }},
      {"the descent to the runway: the park airport, 601 ft/min without one, the pressure above standard",
       [&] {
         // 1000 ft above ground, descending at 700 ft/min towards a ground point 1000 ticks ahead.
         Act& a = add(presentAct(1, 2, airborne(50, 8, t), 0));
         a.pose.altitude = 1100.0;
         a.agl = 1000.0;
         a.track.front().verticalSpeed = -700.0;
         TrackPoint ground = airborne(50, 8.1, t + 1000);
         ground.airborne = 0;
         ground.altitude = 0.0;
         ground.verticalSpeed = -700.0;
         a.track.push_back(ground);
         lf_startAirSegment(a, 1000);
         // Without a park airport it descends at 601 ft/min, or 601/6000 ft per tick.
         EXPECT_DOUBLE_EQ(a.altStep, -601.0 / 6000.0) << "no park airport";
         gEngineParkAirport.code = "EDDF";
         gEngineParkAirport.altitude = 100.0;
         lf_startAirSegment(a, 1000);
         // With a park airport at 100 ft, the 1000 ft from 1100 down to the field is spread over
         // 1000 ticks: -1 ft per tick.
         EXPECT_DOUBLE_EQ(a.altStep, -1.0);
         gQnh = 1020;  // 7 hPa above standard: 42 ft/min steeper than reported
         a.track[1].verticalSpeed = -700.0;  // the first descent stored its rate there
         lf_startAirSegment(a, 1000);
         // The target becomes 742 ft/min, and the altitude step is that rate divided by 6000 ticks
         // per minute.
         EXPECT_DOUBLE_EQ(a.targetVs, -742.0);
         EXPECT_DOUBLE_EQ(a.altStep, -742.0 / 6000.0);
         // Puts the pressure back to standard so that the rows that follow are not skewed.
         gQnh = 1013;
       }},
      {"crossing 10000 ft switches the lights once each way",
       [&] {
         Act& a = add(presentAct(1, 2, airborne(50, 8, t), 0));
         // Flushes the events from the creation, so only events sent by the segment starts below
         // are counted.
         takeEvents();
         // Counts only the nav-light events among those taken, and empties the queue each time.
         auto lightEvents = [] {
           int n = 0;
           for (const EventCmd& e : takeEvents()) n += e.eventId == EV_NAV_LIGHTS_SET;
           return n;
         };
         a.track.push_back(airborne(50, 8.1, t + 1000));
         // One set down, one up, one at the first segment: three.
         a.lightsHigh = a.lightsLow = false;
         int sets = 0;
         // The sequence crosses 10000 ft once downwards (11000 to 9000) and once upwards (8000 to
         // 11000); the other steps stay on one side.
         for (double altitude : {12000.0, 11000.0, 9000.0, 8000.0, 11000.0, 12000.0}) {
           a.track[0].altitude = altitude;
           lf_startAirSegment(a, 100);
           sets += lightEvents();
         }
         EXPECT_EQ(sets, 3);
       }},
      {"a parked aircraft whose reports stop gets a point a week ahead and frees its stand",
       [&] {
         // A stationary ground point with its reports still flagged as coming in, on a
         // live-occupied stand with id 1.
         TrackPoint p = onGround(50, 8, t, 0.0);
         p.stationary = 1;
         Act& a = add(presentAct(1, 2, p, 0));
         a.phase = PHASE_PARKED;
         a.reporting = true;
         gStands.clear();
         gStands.emplace_back("A1", std::vector<StandOption>{}, StandPosition{50, 8, 0}, 30.0, false, false, false);
         gStands.back().liveOccupied = true;
         a.standId = 1;
         lf_followTrack(a);
         EXPECT_EQ(a.state, ACT_PRESENT);
         // 60480000 ticks is 7 days * 24 h * 60 min * 6000 ticks: a point a week ahead, so it is
         // not removed.
         EXPECT_EQ(a.track.front().dueTick, t + 60480000);
         EXPECT_FALSE(gf_standById(1)->liveOccupied);
         EXPECT_FALSE(a.reporting);
         gStands.clear();
       }},
      {"a landing roll its reports stopped stands when they end; one they leave at 60 kt rolls out at 30",
       [&] {
         // A landing roll whose last report stands (0 kt) and one whose last report is moving (60
         // kt).
         for (const double knots : {0.0, 60.0}) {
           TrackPoint last = onGround(50, 8, t, knots);
           Act& a = add(presentAct(1, 2, last, 0));
           a.phase = PHASE_GROUND;
           a.landingRoll = true;
           // The extension must succeed. Its new last point stands still for the 0 kt report, and
           // rolls at 30 kt, half of 60, for the other.
           ASSERT_TRUE(lf_extendTrack(a));
           EXPECT_EQ(a.track.back().stationary, knots == 0.0 ? 1 : 0) << knots;
           EXPECT_EQ(a.track.back().groundSpeed, knots == 0.0 ? 0.0 : 30.0) << knots;
           // A reset inside the loop, since the second pass adds a fresh aircraft.
           testing_traffic::resetEngine();
         }
       }},
      {"on the ground a midpoint split again is due no later than halfway: the report after them stays on time",
       [&] {
         // 1,160 m from a point at 20 kt to a report of 70 kt due in 30 s (75 kt):
         // on the speeds believed each midpoint would be reached a second late.
         TrackPoint front = onGround(50, 8, t, 20.0);
         Act& a = add(presentAct(1, 2, front, 90.0 * kDeg));
         a.phase = PHASE_GROUND;
         TrackPoint report = front;
         // 1160 m is turned to feet (1 ft = 0.3048 m) for the distance argument.
         const LatLon there = gf_destinationPoint({50, 8}, 90.0 * kDeg, 1160.0 / 0.3048);
         report.latitude = there.lat;
         report.longitude = there.lon;
         report.groundSpeed = 70.0;
         // Due in 3000 ticks, or 30 s; covering 1160 m in 30 s is about 75 kt, more than the 20
         // and 70 kt the two points report.
         report.dueTick = static_cast<std::uint32_t>(t + 3000);
         a.track.push_back(report);
         lf_followTrack(a);
         ASSERT_EQ(a.track.size(), 2u) << "a midpoint";
         // The midpoint is due at 1500 ticks, half of 3000, so the report after it can still be
         // reached on time.
         EXPECT_EQ(a.track.front().dueTick, t + 1500);
       }},
      {"a landing roll run ahead of its reports stops where they come back behind it and waits while they come nearer",
       [&] {
         TrackPoint ahead = airborne(50, 8.002, t, 60.0);  // the invented point it rolls to, eastwards
         ahead.airborne = 0;
         ahead.altitude = 0.0;
         ahead.timestamp = 100.0;  // that of the last report it took
         // Heading east, with the pose already at 8.001 and three invented points left.
         Act& a = add(presentAct(1, 2, ahead, 90.0 * kDeg));
         a.phase = PHASE_GROUND;
         a.landingRoll = true;
         a.extrapolationsLeft = 3;
         a.pose.longitude = 8.001;
         // The report fix before the new one; each call of report pairs it with a new fix 1 s
         // later and moves it on.
         Act::ReportFix before{{50, 7.997}, 100.0};
         // Fills the two recent fixes, builds a 15 kt report at the given longitude and runs it
         // through the direction filter.
         auto report = [&](double lon) {
           const Act::ReportFix fix{{50, lon}, before.timestamp + 1.0};
           a.recentFixCount = 2;
           a.recentFixes[0] = before;
           a.recentFixes[1] = fix;
           before = fix;
           TrackPoint p = ahead;
           p.longitude = lon;
           p.groundSpeed = 15.0;
           p.timestamp = fix.timestamp;
           return lf_directionFilter(a, p);
         };
         // The first report behind the aircraft, at 7.9975 against 8.001, is refused, but the roll
         // does not stop yet.
         EXPECT_FALSE(report(7.9975));
         EXPECT_EQ(a.track.front().stationary, 0) << "one report behind may be a stale position";
         // A second report behind it makes the roll stop.
         EXPECT_FALSE(report(7.998));
         EXPECT_EQ(a.track.front().stationary, 1);
         EXPECT_EQ(a.track.front().longitude, 8.001) << "it stops where it is";
         // Set to 10 invented points, which the text gives as 30 s.
         EXPECT_EQ(a.extrapolationsLeft, 10) << "it waits 30 s";
         a.extrapolationsLeft = 4;
         // 7.999 is nearer to 8.001 than 7.998 was, so the wait is renewed to 10.
         EXPECT_FALSE(report(7.999));
         EXPECT_EQ(a.extrapolationsLeft, 10) << "a report nearer behind it: it waits on";
         a.extrapolationsLeft = 4;
         // 7.9985 is farther than 7.999, so the count stays at 4 and keeps running down.
         EXPECT_FALSE(report(7.9985));
         EXPECT_EQ(a.extrapolationsLeft, 4) << "one going away: its wait runs out";
         // 8.0012 lies ahead of 8.001, so it is accepted and the wait is cleared.
         EXPECT_TRUE(report(8.0012));
         EXPECT_EQ(a.extrapolationsLeft, 0) << "one ahead of it ends the wait";
       }},
      {"reports that end in a roll that set off lined up where they stood take off on its own points; a taxi waits",
       [&] {
         // Reports 2 s apart at 14, 22, 30 and 38 kt eastwards, the roll's last
         // report at 40 kt, as the intake notes them after reports that stood.
         struct Case {
           const char* name;
           bool stood;      // its reports stood before it set off
           double awayM;    // how far back they stood
           double asideM;   // the roll's first report this far north of its line
           bool froze;      // its third position froze and jumped on
           bool takesOff;
         };
         // Only the first two cases take off: both stood on their line first and then sped up
         // steadily, one with its first moving report 40 m aside.
         for (const Case& c : {Case{"lined up", true, 0.0, 0.0, false, true},
                               Case{"lined up, one report aside", true, 0.0, 40.0, false, true},
                               Case{"a taxi that speeds up on the apron", false, 0.0, 0.0, false, false},
                               Case{"a taxi that stood 300 m back, at a taxi's gain", true, 300.0, 0.0, false, false},
                               Case{"lined up, its position frozen and jumped on", true, 0.0, 0.0, true, false}}) {
           SCOPED_TRACE(c.name);
           // The stand is awayM metres west of (50, 8), where the roll's line starts.
           const LatLon stand = gf_destinationPoint({50, 8}, 270.0 * kDeg, c.awayM / 0.3048);
           TrackPoint report = onGround(stand.lat, stand.lon, t, c.stood ? 0.0 : 15.0);
           Act& a = add(presentAct(1, 2, report, 90.0 * kDeg));
           a.phase = PHASE_GROUND;
           double time = 100.0;
           // Hands one report at a position and speed to both intakes, line-up and fix, at the
           // running time.
           const auto note = [&](const LatLon& on, double knots) {
             report = onGround(on.lat, on.lon, t, knots);
             gf_noteLineUp(a, report, time);
             gf_noteFix(a, on, time);
           };
           // Two standing reports 10 s apart for the cases that stood.
           if (c.stood) {
             note(stand, 0.0);
             time += 10.0;
             note(stand, 0.0);
           }
           double east = 0.0;
           for (std::size_t i = 0; i < 5; ++i) {
             const double knots = i == 4 ? 40.0 : 14.0 + 8.0 * static_cast<double>(i);
             // 2 s of travel at each speed, in metres: 14 kt gives about 14.4 m. In the frozen
             // case the third step adds nothing.
             east += c.froze && i == 2 ? 0.0 : knots * 1852.0 / 3600.0 * 2.0;
             time += 2.0;
             const LatLon on = gf_destinationPoint({50, 8}, 90.0 * kDeg, east / 0.3048);
             // Only the first moving report is shifted asideM north of the eastward line.
             note(i == 0 ? gf_destinationPoint(on, 0.0, c.asideM / 0.3048) : on, knots);
           }
           // The track is cut down to the last report before the extension.
           a.track = {report};
           ASSERT_TRUE(lf_extendTrack(a));
           EXPECT_EQ(a.takeOffRoll, c.takesOff);
           EXPECT_EQ(a.track.back().stationary, c.takesOff ? 0 : 1);
           // A take-off rolls on at 80 kt; the other cases are left standing at 0 kt.
           EXPECT_EQ(a.track.back().groundSpeed, c.takesOff ? 80.0 : 0.0);
           testing_traffic::resetEngine();
         }
       }},
      {"a take-off roll reported at a stale 0 kt rolls on its own points at the speed its positions show",
       [&] {
         TrackPoint last = onGround(50, 8, t, 0.0);
         // The reported speed is 0 kt, but the positions show 90 kt.
         last.positionSpeed = 90.0;
         Act& a = add(presentAct(1, 2, last, 90.0 * kDeg));
         a.phase = PHASE_GROUND;
         a.takeOffRoll = true;
         ASSERT_TRUE(lf_extendTrack(a));
         // The extended roll carries on at 110 kt from the 90 kt that the positions show.
         EXPECT_EQ(a.track.back().groundSpeed, 110.0) << "not 40, as from standstill";
       }},
      {"a roll stops where a stop of its reports is, to wait there for them, not rolling on past it",
       [&] {
         TrackPoint stop = onGround(50, 8.001, t, 0.0);
         Act& a = add(presentAct(1, 2, stop, 90.0 * kDeg));
         a.phase = PHASE_GROUND;
         // It was moving east at 1e-6 degrees per tick when it reached the stop.
         a.lonStep = 1e-6;  // the segment it arrived on
         TrackPoint standing = stop;
         standing.longitude += 1e-6;  // a standing report a tenth of a metre on
         // The standing report is due 2300 ticks on.
         standing.dueTick = static_cast<std::uint32_t>(t + 2300);
         a.track.push_back(standing);
         lf_followTrack(a);
         EXPECT_GT(a.track.front().dueTick, t) << "it waits for its reports";
         // It does not creep the tenth of a metre to the report; it stops and waits for it.
         EXPECT_EQ(a.lonStep, 0.0);
       }},
      {"the last point of a ground track is reached no faster than its speeds and 10 kt, not within a second of its time",
       [&] {
         TrackPoint front = onGround(50, 8, t, 125.0);
         Act& a = add(presentAct(1, 2, front, 90.0 * kDeg));
         a.phase = PHASE_GROUND;
         a.landingRoll = true;
         TrackPoint last = front;
         // 125 m east, turned to feet; the front reports 125 kt and the last point 120 kt.
         last.longitude = gf_destinationPoint({50, 8}, 90.0 * kDeg, 125.0 / 0.3048).lon;  // 125 m on
         last.groundSpeed = 120.0;
         last.dueTick = static_cast<std::uint32_t>(t + 30);  // due in 0.3 s, 1.3 s with the window
         a.track.push_back(last);
         lf_followTrack(a);
         // The faster of the two speeds plus 10 kt is 135 kt, and 125 m is 0.0675 nm. At 360000
         // ticks per hour that is llround(180.0) = 180 ticks, not the 130 its window would allow.
         EXPECT_EQ(a.track.front().dueTick, t + std::llround(125.0 / 1852.0 * 360000.0 / 135.0));
         TrackPoint farther = last;
         farther.longitude += 0.001;
         a.track = {front, last, farther};
         lf_followTrack(a);
         // With a point after it, the last report keeps its own due tick plus its 100-tick window:
         // t + 130.
         EXPECT_EQ(a.track.front().dueTick, t + 130) << "with a report after it, within its window";
       }},
      {"a landing roll on its reports since its touchdown, 200 m behind the next, gains on it at 30 % over their speed; "
       "one that rolled on points of its own rejoins them as any roll",
       [&] {
         // Runs once for a roll that has followed its reports since touchdown and once for one
         // that rolled on points of its own.
         for (const bool onReports : {true, false}) {
           SCOPED_TRACE(onReports);
           testing_traffic::resetEngine();
           gTick = static_cast<std::int32_t>(t);
           TrackPoint front = onGround(50, 8, t, 100.0);
           Act& a = add(presentAct(1, 2, front, 90.0 * kDeg));
           a.phase = PHASE_GROUND;
           a.landingRoll = true;
           a.rollOnReports = onReports;
           TrackPoint next = front, after = front;
           next.longitude = gf_destinationPoint({50, 8}, 90.0 * kDeg, 200.0 / 0.3048).lon;
           next.groundSpeed = 98.0;
           // Due 20 ticks on: already overdue in practice, as it touched down behind the reports.
           next.dueTick = static_cast<std::uint32_t>(t + 20);  // due at once: it touched down behind them
           after.longitude = gf_destinationPoint({50, 8}, 90.0 * kDeg, 400.0 / 0.3048).lon;
           after.groundSpeed = 80.0;
           after.dueTick = static_cast<std::uint32_t>(t + 500);
           a.track = {front, next, after};
           lf_followTrack(a);
           // On reports: 1.3 times the 99 kt mean of 100 and 98, which is 128.7 kt, so 200 m
           // (0.108 nm) takes about 302 ticks. Otherwise 1.5 * 100 + 20 = 170 kt, about 229 ticks.
           const double knots = onReports ? 1.3 * 99.0 : 1.5 * 100.0 + 20.0;
           EXPECT_NEAR(a.track.front().dueTick, t + 200.0 / 1852.0 * 360000.0 / knots, 1.0);
         }
       }},
      {"a track ending near the park airport teaches the stand it used, a parked one does not",
       [&] {
         // The two learning switches are saved here and put back at the end of the row.
         const bool learnSoft = LEARN_SOFT.value, allowed = gSoftLearningAllowed;
         LEARN_SOFT.value = true;
         gSoftLearningAllowed = true;
         gEngineParkAirport.code = "EDDF";
         gEngineParkAirport.latitude = 50.0;
         gEngineParkAirport.longitude = 8.0;
         // One stand at the airport point, with no options yet, index 1.
         gStands.emplace_back("A1", std::vector<StandOption>{}, StandPosition{50, 8, 0}, 25.0, false, false, false);
         gStands.back().index = 1;
         // Parked and airborne aircraft 0.001 degrees from the stand, 1000 ft above ground, sized
         // to fit it.
         for (const ActPhase phase : {PHASE_PARKED, PHASE_AIRBORNE}) {
           Act& a = add(presentAct(phase, 2, airborne(50, 8.001, t), 0));
           a.phase = phase;
           a.agl = 1000.0;
           a.halfSpan = 15.0 * NM_PER_METRE;  // fits the stand
           a.key.registration = "D-AIBA";
           // -1 invented points left, so this pass removes it.
           a.extrapolationsLeft = -1;
           lf_followTrack(a);
           EXPECT_EQ(a.state, ACT_REMOVAL_REQUESTED);
           // Only the aircraft that was not parked adds an option to the stand.
           EXPECT_EQ(gStands[0].options.size(), phase == PHASE_PARKED ? 0u : 1u) << phase;
         }
         LEARN_SOFT.value = learnSoft;
         gSoftLearningAllowed = allowed;
         gStands.clear();
       }},
  };
  // Each row starts on a freshly reset engine with the tick at kStart, so nothing one row leaves
  // behind reaches the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_traffic::resetEngine();
    gTick = static_cast<std::int32_t>(t);
    row.run();
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The hooks count allocations only while gCounting is set; frees are not counted.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
void countMalloc(const volatile void*, std::size_t) {
  if (gCounting.load()) ++gAllocations;
}
void countFree(const volatile void*) {}
#endif

// 200 aircraft in flight, with latitude, bank and altitude steps set, go through 1000 motion
// passes. Not a single heap allocation may happen during the passes.
TEST_F(ScenarioCruise, MotionPassesAllocateNothing) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the allocation hooks come with the address sanitizer";
#else
  // static installs the hooks only once, even if the test runs more than once in the process; the
  // test requires a nonzero result.
  static const int installed = __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree);
  ASSERT_NE(installed, 0);
  for (std::uint32_t i = 0; i < 200; ++i) {
    TrackPoint first;
    first.latitude = 50.0 + i * 0.01;
    first.longitude = 8.0;
    first.altitude = 30000.0;
    first.airborne = 1;
    first.groundSpeed = 400.0;
    // Due 1000000 ticks on, so no point is reached within the 1000 passes and the steps stay as
    // set.
    first.dueTick = static_cast<std::uint32_t>(kStart + 1000000);
    Act a = presentAct(0x20000 + i, 2, first, 1.0);
    a.latStep = 1e-5;
    a.bankStep = 1e-6;
    a.altStep = 0.1;
    add(std::move(a));
  }
  gAllocations = 0;
  gCounting = true;
  for (int pass = 0; pass < 1000; ++pass) {
    lf_motionPass();
    ++gTick;
  }
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
  // 1000 passes at 1e-5 degrees per tick move the first aircraft 0.01 degrees north, showing that
  // the passes really ran.
  EXPECT_NEAR(gActs.front().pose.latitude, 50.0 + 1000 * 1e-5, 1e-9) << "the passes moved them";
#endif
}

// ---- The same scenarios through the scenario bed: reported to the parser,
// created by the engine and flown against the stand-in, the checker over the trace.

// Reports every 2 s from tick 0 along legs of {heading, nm}, climbing or descending at verticalFpm.
scenario::ScriptedAircraft bedAircraft(std::uint32_t hexid, LatLon start, double knots, double altitude,
                                       const std::vector<std::pair<double, double>>& plan, double verticalFpm = 0.0) {
  // The tail is TST followed by the low byte of the hexid in decimal: 0x10013 gives TST19.
  scenario::ScriptedAircraft a{hexid, sk::format("TST{}", hexid & 0xff), "A20N", "", "AMS", "LHR", start, 0, {}, 0, {}};
  for (auto [heading, nm] : plan) {
    // A leg's end altitude adds fpm times its minutes (nm / knots * 60). For example, 12 nm at 140
    // kt is 5.14 min; at -700 ft/min that is -3600 ft, so 3700 becomes 100.
    const double end = altitude + verticalFpm * nm / knots * 60.0;
    // A leg counts as a ground leg when it starts at altitude 0 or below; each leg starts at the
    // end altitude of the one before.
    a.legs.push_back({{}, heading, nm, knots, knots, altitude <= 0.0, altitude, end, 200, {}, {}});
    altitude = end;
  }
  // The livery title matches the one the runBed world lists as known.
  gLiveryMemo[hexid] = "Stand-in A320";
  return a;
}

// Holds one bed run's scratch folder, the objects parsed from its trace, and the driver's side
// log.
struct BedRun {
  ScratchFolder scratch;
  std::map<std::uint32_t, scenario::TracedObject> objects;
  scenario::SideLog log;
  std::int64_t ticksPerFrame = 3;

  std::filesystem::path trace() const { return scratch / "trace.jsonl"; }
  // The tick after which a frame's sets were sent.
  std::int64_t tickOf(std::int64_t frame) const { return frame * ticksPerFrame - 1; }
  // Only the side log's invented track points for one object, in log order.
  std::vector<scenario::TrackPointAdded> invented(std::uint32_t objectId) const {
    std::vector<scenario::TrackPointAdded> points;
    for (const auto& p : log.points)
      if (p.objectId == objectId && p.invented) points.push_back(p);
    return points;
  }
};

// Runs the feed for `ticks` and the shutdown; the checker must find nothing.
void runBed(BedRun& run, scenario::FeedBuilder& feed, std::int64_t ticks, LatLon user,
            std::optional<scenario::ParkAirport> park = std::nullopt) {
  // Every traced run registers the same model, creates at once, and puts the user and ground
  // elevation where the caller asks.
  testing_traffic::LogCapture log;
  doubles::setModel("A20N", 2, 0.009);
  scenario::DriverSetup setup;
  setup.world.createDelaySeconds = 0;
  setup.world.user.latDeg = user.lat;
  setup.world.user.lonDeg = user.lon;
  setup.world.knownTitles = std::vector<std::string>{"Stand-in A320"};
  setup.world.groundElevationFt = park ? park->elevationFt : 0.0;
  setup.user = user;
  setup.park = std::move(park);
  setup.traceFile = run.trace();
  // The flight plan folder is pointed at the scratch folder for the run and restored afterwards.
  const std::filesystem::path plans = gFlightPlanFolder;
  gFlightPlanFolder = run.scratch.path();
  scenario::Driver driver(std::move(setup));
  driver.run(feed, ticks);
  driver.finish();
  // The checker's first violation that this test does not waive fails the test with its
  // description.
  if (const auto violation = scenario::gf_firstViolationKept(
          driver, feed, ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    ADD_FAILURE() << scenario::gf_describe(*violation);
  run.objects = scenario::gf_tracedObjects(run.trace());
  run.log = driver.sideLog();
  gLiveryMemo.clear();
  gFlightPlanFolder = plans;
}

// The reported positions of one hexid, in feed order, form the line the traced path is measured
// against.
std::vector<LatLon> reportedLine(const scenario::FeedBuilder& feed, std::uint32_t hexid) {
  std::vector<LatLon> line;
  for (const auto& r : feed.reported())
    if (r.hexid == hexid) line.push_back({r.lat, r.lon});
  return line;
}

// Worst distance (nm) from the reported line of the positions set once the
// first segment after the creation has been flown.
double worstOffTrack(const BedRun& run, const scenario::FeedBuilder& feed, std::uint32_t hexid) {
  const auto line = reportedLine(feed, hexid);
  // Only the first traced object is measured, whatever hexid is passed.
  const auto& object = run.objects.begin()->second;
  // Positions set within 1000 ticks of the first traced frame belong to the first segment and are
  // not counted.
  const std::int64_t settled = run.tickOf(object.path.front().frame) + 1000;
  double worst = 0.0;
  for (const auto& fix : object.path)
    if (run.tickOf(fix.frame) > settled) worst = std::max(worst, offTrack({fix.lat, fix.lon}, line));
  return worst;
}

TEST_F(ScenarioCruise, ThroughTheBed) {
  scenario::FeedBuilder feed(1733652000.0, 1);
  feed.add(bedAircraft(0x10011, {52.0, 4.0}, 450.0, 35000.0, {{90.0, 6.0}, {120.0, 6.0}}));
  BedRun run;
  // Runs 3000 ticks past the last feed line, with the user 0.2 degrees east of the start.
  runBed(run, feed, feed.lines().back().tick + 3000, {52.0, 4.2});
  ASSERT_EQ(run.objects.size(), 1u);
  // More than 2000 traced frames, or over 6000 ticks at 3 ticks per frame.
  EXPECT_GT(run.objects.begin()->second.path.size(), 2000u);
  EXPECT_LT(worstOffTrack(run, feed, 0x10011), 0.01);
}

TEST_F(ScenarioApproach, ThroughTheBed) {
  const LatLon airport{50.0, 8.0};
  const LatLon start = gf_destinationPoint(airport, 270.0 * kDeg, 12.0 * 6076.11549);
  scenario::FeedBuilder feed(1733652000.0, 2);
  // 12 nm at 140 kt and -700 ft/min takes the leg from 3700 ft down to the 100 ft field.
  feed.add(bedAircraft(0x10012, start, 140.0, 100.0 + 12.0 * 300.0, {{90.0, 12.0}}, -700.0));
  BedRun run;
  // On until the flare has run its course onto the runway.
  runBed(run, feed, feed.lines().back().tick + 3000 + 1500, airport, scenario::ParkAirport{"EDDF", airport, 100.0});
  ASSERT_EQ(run.objects.size(), 1u);
  const auto& object = run.objects.begin()->second;
  // Where the aircraft was when a command went out: the last set before it.
  const auto at = [&](std::int64_t frame) {
    auto fix = object.path.begin();
    while (std::next(fix) != object.path.end() && std::next(fix)->frame <= frame) ++fix;
    return *fix;
  };
  std::map<std::pair<std::string, std::uint32_t>, int> sent;
  for (const auto& e : object.events) {
    // Only flaps 16383, throttle 4914 and gear 1 are checked; each name and value pair is checked
    // just the first time it is sent.
    if (e.value != 16383 && e.value != 4914 && !(e.name == "GEAR_SET" && e.value == 1)) continue;
    if (sent[{e.name, e.value}]++ > 0) continue;
    const auto fix = at(e.frame);
    EXPECT_LE(gf_distanceNm({fix.lat, fix.lon}, airport), 10.0) << e.name;
    // Traced altitude is above sea level, so the 100 ft field is subtracted before comparing with
    // 2050 ft.
    EXPECT_LE(fix.altitudeFt - 100.0, 2050.0) << e.name;
  }
  EXPECT_EQ((sent[{"FLAPS_SET", 16383}]), 1);
  EXPECT_EQ((sent[{"THROTTLE_SET", 4914}]), 1);
  EXPECT_GE((sent[{"GEAR_SET", 1}]), 1);
  std::vector<int> stages{0};
  // The distinct flare stages in the order the side log shows them, starting from 0.
  for (const auto& state : run.log.states)
    if (state.flareStage != stages.back()) stages.push_back(state.flareStage);
  EXPECT_TRUE(stages == std::vector<int>({0, 1, 2, 3, 4}) || stages == std::vector<int>({0, 1, 2, 3, 4, 0}))
      << "1 to 4 in order, ended by the derotation on the runway";
  for (const auto& fix : object.path) EXPECT_GE(fix.pitchRad, -4.0 * kDeg - 1e-9);
}

TEST_F(ScenarioReportsStop, ThroughTheBed) {
  // The ground aircraft's hold is shortened to one minute for this run.
  MAX_HOLDING_MINUTES.value = 1;
  const LatLon user{52.3, 4.76};
  scenario::FeedBuilder feed(1733652000.0, 3);
  // TST19 is 10 nm north of the user, within range; TST20 is 37.5 nm north; TST21 is a 10 kt
  // ground aircraft 2 nm east.
  feed.add(bedAircraft(0x10013, gf_destinationPoint(user, 0.0, 10.0 * 6076.11549), 300.0, 20000.0, {{45.0, 2.5}}));
  feed.add(bedAircraft(0x10014, gf_destinationPoint(user, 0.0, 37.5 * 6076.11549), 300.0, 20000.0, {{0.0, 2.5}}));
  feed.add(bedAircraft(0x10015, gf_destinationPoint(user, 90.0, 2.0 * 6076.11549), 10.0, 0.0, {{180.0, 0.1}}));
  BedRun run;
  runBed(run, feed, 22000, user, scenario::ParkAirport{"EHAM", user, 0.0});
  ASSERT_EQ(run.objects.size(), 3u);
  std::map<std::string, std::pair<std::uint32_t, const scenario::TracedObject*>> byTail;
  for (const auto& [id, object] : run.objects) byTail[object.tail] = {id, &object};

  // In range: eight invented points, each 5 % slower.
  const auto [nearId, nearObject] = byTail.at("TST19");
  const auto invented = run.invented(nearId);
  ASSERT_EQ(invented.size(), 8u);
  for (std::size_t i = 0; i < invented.size(); ++i)
    EXPECT_NEAR(invented[i].groundSpeedKts, 300.0 * std::pow(0.95, i + 1), 0.5);
  ASSERT_EQ(nearObject->removeFrames.size(), 1u);
  const std::int64_t removed = run.tickOf(nearObject->removeFrames[0]);
  // Removal comes 8 * 779 = 6232 ticks after the first invented point; the queue and frame
  // rounding allow up to 13 more.
  EXPECT_GE(removed, invented.front().tick + 8 * kInventedPointTicks);
  EXPECT_LE(removed, invented.front().tick + 8 * kInventedPointTicks + 10 + 3) << "the removal queue goes every 10 ticks";

  // Beyond LATERAL_RANGE - 0.5 nm: gone at its first empty track.
  const auto [farId, farObject] = byTail.at("TST20");
  EXPECT_TRUE(run.invented(farId).empty());
  ASSERT_EQ(farObject->removeFrames.size(), 1u);
  const auto farLine = std::find_if(feed.reported().rbegin(), feed.reported().rend(),
                                    [](const auto& r) { return r.hexid == 0x10014; });
  // Removal must come by the far aircraft's last feed tick plus kUpdateDueTicks, 1000 ticks and 13
  // ticks more.
  EXPECT_LE(run.tickOf(farObject->removeFrames[0]), farLine->tick + kUpdateDueTicks + 1000 + 13);

  // On the ground: it holds where it stopped, and goes in the minute after MAX_HOLDING_MINUTES.
  const auto [groundId, groundObject] = byTail.at("TST21");
  const auto held = run.invented(groundId);
  ASSERT_FALSE(held.empty());
  const std::int64_t holdStart = held.front().tick;
  const auto& path = groundObject->path;
  // The first traced set after the hold began; from there on the position may not change at all.
  const auto still = std::find_if(path.begin(), path.end(), [&](const auto& f) { return run.tickOf(f.frame) > holdStart; });
  ASSERT_NE(still, path.end());
  for (auto fix = still; fix != path.end(); ++fix) {
    EXPECT_EQ(fix->lat, still->lat);
    EXPECT_EQ(fix->lon, still->lon);
  }
  ASSERT_EQ(groundObject->removeFrames.size(), 1u);
  const std::int64_t gone = run.tickOf(groundObject->removeFrames[0]);
  // It goes between 2 and 3 minutes (12000 to 18000 ticks) after the hold started.
  EXPECT_GE(gone, holdStart + 2 * 6000);
  EXPECT_LT(gone, holdStart + 3 * 6000);
}

TEST_F(ScenarioAntimeridian, ThroughTheBed) {
  scenario::FeedBuilder feed(1733652000.0, 4);
  feed.add(bedAircraft(0x10016, {10.0, 179.9}, 450.0, 35000.0, {{90.0, 15.0}}));
  BedRun run;
  runBed(run, feed, feed.lines().back().tick + 3000, {10.0, 179.99});
  ASSERT_EQ(run.objects.size(), 1u);
  const auto& path = run.objects.begin()->second.path;
  ASSERT_LT(path.back().lon, -179.8);
  double worstStep = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    // std::remainder wraps the difference into [-180, 180], so a crossing of the meridian counts
    // as a small step.
    const double step = std::abs(std::remainder(path[i].lon - path[i - 1].lon, 360.0));
    // Divides by the ticks between the two sets, 3 per frame, to get degrees per tick.
    worstStep = std::max(worstStep, step / static_cast<double>((path[i].frame - path[i - 1].frame) * 3));
  }
  EXPECT_LT(worstStep, 0.01);
  EXPECT_LT(worstOffTrack(run, feed, 0x10016), 0.05);

  // The map draws one line, eastward without a jump across the picture.
  std::ostringstream errors;
  // Runs the map tool on the trace to draw an SVG map; a nonzero exit fails with its error text.
  ASSERT_EQ(tracemap::gf_runTracemap({run.trace().string(), "-o", (run.scratch / "map.svg").string()}, errors), 0)
      << errors.str();
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_file((run.scratch / "map.svg").c_str()));
  const double width = svg.child("svg").attribute("width").as_double();
  // Exactly one object polyline is allowed; a path cut at the meridian would be drawn as two.
  const auto lines = svg.select_nodes("//polyline[@class='object']");
  ASSERT_EQ(lines.size(), 1u);
  std::istringstream points(lines.first().node().attribute("points").value());
  double x = 0, y = 0, lastX = -1;
  char comma = 0;
  int drawn = 0;
  // Reads the "x,y" pairs in turn. Each x must move right by less than a tenth of the picture's
  // width, and there must be more than 10 points.
  while (points >> x >> comma >> y) {
    if (drawn++ > 0) {
      EXPECT_GT(x, lastX);
      EXPECT_LT(x - lastX, width / 10);
    }
    lastX = x;
  }
  EXPECT_GT(drawn, 10);
}

}  // namespace
