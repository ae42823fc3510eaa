// The scripted stories of the follow-the-reports sweep: what the recordings
// lack, told as RealTraffic would report it at Toulouse-Blagnac.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/geometry.h"
#include "follow_reports.h"
#include "scenario_feed.h"
#include "tools/simstandin/scenario.h"

namespace sweep {
namespace {

// A scripted aircraft's lines, stamped from the world's clock.
Track lf_scripted(const std::string& name, const scenario::ScriptedAircraft& aircraft) {
  const auto simulator = standin::gf_loadScenario(gf_world("LFBO").simulator);
  scenario::FeedBuilder feed(static_cast<double>(simulator.startEpochSeconds), 1);
  feed.add(aircraft);
  Track track;
  track.name = name;
  track.world = "LFBO";
  for (const scenario::FeedLine& line : feed.lines()) track.lines.push_back(line.text);
  // The feed's last report comes on its interval, as RealTraffic's do, not a
  // moment after the one before at the end of the last leg.
  const auto& lines = feed.lines();
  if (lines.size() >= 2 && !aircraft.legs.empty() &&
      lines.back().tick - lines[lines.size() - 2].tick < aircraft.legs.back().reportIntervalTicks)
    track.lines.pop_back();
  track.scripted = true;
  track.feeds = {kEvery5th};
  return track;
}

scenario::Leg lf_leg(double headingDeg, double metres, double fromKts, double toKts, double fromFt,
                     double toFt, bool onGround) {
  scenario::Leg leg;
  leg.headingDeg = headingDeg;
  leg.distanceNm = metres / 1852.0;
  leg.speedStartKts = fromKts;
  leg.speedEndKts = toKts;
  leg.altStartFt = fromFt;
  leg.altEndFt = toFt;
  leg.onGround = onGround;
  leg.reportIntervalTicks = 100;
  return leg;
}

// The ticks FeedBuilder gives a leg.
std::int64_t lf_legTicks(const scenario::Leg& leg) {
  return std::llround(leg.distanceNm / std::max((leg.speedStartKts + leg.speedEndKts) / 2, 1e-6) * 360000.0);
}

// A stand standing still: minutes of reports a hair apart at 0.0 kt.
scenario::Leg lf_standing(double seconds) {
  constexpr double kCreepKts = 0.01;
  return lf_leg(0, kCreepKts * seconds / 3600.0 * 1852.0, kCreepKts, kCreepKts, 0, 0, true);
}

// The reports of a stop take the position of the last moving report before them.
void lf_stopWhereItWas(Track& track) {
  std::vector<std::string> moving;
  for (std::string& line : track.lines) {
    auto f = gf_fields(line);
    if (gf_number(f[kSpeed]) >= 1.0) {
      moving = f;
    } else if (!moving.empty()) {
      f[kLat] = moving[kLat];
      f[kLon] = moving[kLon];
      line = gf_join(f);
    }
  }
}

// A take-off roll from one speed to another at a steady 3.5 kt a second: on
// the ground to 36 kt, then with the field's pressure altitude, which its
// transponder sends from there on.
std::vector<scenario::Leg> lf_rollLegs(double headingDeg, double fieldFt, double fromKts, double toKts) {
  constexpr double kGroundKts = 36, kGroundM = 150, kRollKts = 150, kRollM = 1600;
  std::vector<scenario::Leg> legs;
  if (fromKts < kGroundKts) {
    const double to = std::min(toKts, kGroundKts);
    legs.push_back(lf_leg(headingDeg, kGroundM * (to * to - fromKts * fromKts) / (kGroundKts * kGroundKts), fromKts,
                          to, 0, 0, true));
    fromKts = to;
  }
  if (toKts > fromKts)
    legs.push_back(lf_leg(headingDeg,
                          kRollM * (toKts * toKts - fromKts * fromKts) / (kRollKts * kRollKts - kGroundKts * kGroundKts),
                          fromKts, toKts, fieldFt, fieldFt, false));
  return legs;
}

// Where a roll from standstill reaches a speed.
double lf_rollMetres(double headingDeg, double knots) {
  double metres = 0;
  for (const scenario::Leg& leg : lf_rollLegs(headingDeg, 0, 0, knots)) metres += leg.distanceNm * 1852.0;
  return metres;
}

// A final to the runway from 1,150 ft above the field 7.4 km out.
constexpr double kFinalM = 5300 + 2100;
std::vector<scenario::Leg> lf_finalLegs(double headingDeg, double fieldFt) {
  return {lf_leg(headingDeg, 5300, 150, 145, fieldFt + 1150, fieldFt + 400, false),
          lf_leg(headingDeg, kFinalM - 5300, 145, 140, fieldFt + 400, fieldFt + 20, false)};
}

// Its first report 177 m behind where it was, along its way: a position sent stale.
void lf_firstBehind(Track& track, double headingDeg) {
  auto f = gf_fields(track.lines.front());
  const LatLon behind = gf_destinationPoint({gf_number(f[kLat]), gf_number(f[kLon])},
                                            (headingDeg + 180) * DEG_TO_RAD, 177 * 3.28084);
  f[kLat] = sk::format("{:.6f}", behind.lat);
  f[kLon] = sk::format("{:.6f}", behind.lon);
  track.lines.front() = gf_join(f);
}

}  // namespace

std::vector<Track> gf_scriptedTracks() {
  const World& world = gf_world("LFBO");
  const std::vector<Stand> stands = gf_stands(world);
  // The runway its recorded roll-out gives, and the row of stands beside it.
  const LatLon runway{43.625713, 1.365099};
  constexpr double kRunwayDeg = 142.9, kRowDeg = 142.9;
  std::vector<Track> tracks;
  auto aircraft = [](std::uint32_t hexid, const std::string& callsign, LatLon start) {
    return scenario::ScriptedAircraft{hexid, callsign, "A20N", "F-HSKL", "", "", start, 0, {}, 0, {}};
  };

  // A circuit at 1,000 ft after a take-off from standstill, a full-stop landing
  // whose roll-out reports pause for 40 s at 60 kt and come back on the ground.
  {
    auto a =
        aircraft(0x39E001, "SKL301", gf_destinationPoint(runway, (kRunwayDeg + 180) * DEG_TO_RAD, 6076.0));
    const double field = world.elevationFt;
    a.legs = {lf_leg(kRunwayDeg, 1500, 0, 150, 0, 0, true),
              lf_leg(kRunwayDeg, 4500, 150, 160, field + 200, field + 1000, false),
              lf_leg(kRunwayDeg - 90, 2800, 160, 160, field + 1000, field + 1000, false),
              lf_leg(kRunwayDeg + 180, 10500, 160, 160, field + 1000, field + 1000, false),
              lf_leg(kRunwayDeg + 90, 2800, 160, 150, field + 1000, field + 800, false),
              lf_leg(kRunwayDeg, 5600, 150, 140, field + 800, field + 130, false),
              lf_leg(kRunwayDeg, 800, 140, 60, 0, 0, true),
              lf_leg(kRunwayDeg, 700, 60, 20, 0, 0, true),
              lf_leg(kRunwayDeg, 200, 20, 20, 0, 0, true)};
    std::int64_t rollOut = 0;
    for (std::size_t i = 0; i + 2 < a.legs.size(); ++i) rollOut += lf_legTicks(a.legs[i]);
    a.gaps = {{rollOut, rollOut + 4000}};
    tracks.push_back(lf_scripted("CIRCUIT", a));
  }
  // Parked at A3, then off at a brisk taxi speed.
  constexpr double kStandingS = 360;
  for (const double knots : {18.0, 25.0}) {
    const Stand& stand = stands[2];
    auto a = aircraft(knots == 18.0 ? 0x39E002 : 0x39E003, knots == 18.0 ? "SKL302" : "SKL303",
                      {stand.latitude, stand.longitude});
    a.legs = {lf_standing(kStandingS), lf_leg(stand.heading * RAD_TO_DEG, 400, knots, knots, 0, 0, true)};
    Track track = lf_scripted(sk::format("SETOFF{:.0f}", knots), a);
    // Parked for six minutes, it comes into range half a minute before it sets off.
    track.alwaysEntered = {static_cast<std::size_t>(kStandingS - 30)};
    tracks.push_back(std::move(track));
  }
  // A 15-kt taxi along the row that waits abeam A5 on its way.
  for (const auto& [abeamM, waitS] : {std::pair{10.0, 40.0}, std::pair{18.0, 120.0}}) {
    const Stand& stand = stands[4];
    const LatLon lane =
        gf_destinationPoint({stand.latitude, stand.longitude}, stand.heading + PI, abeamM * 3.28084);
    auto a = aircraft(waitS == 40.0 ? 0x39E004 : 0x39E005, waitS == 40.0 ? "SKL304" : "SKL305",
                      gf_destinationPoint(lane, (kRowDeg + 180) * DEG_TO_RAD, 300 * 3.28084));
    a.legs = {lf_leg(kRowDeg, 300, 15, 15, 0, 0, true), lf_standing(waitS),
              lf_leg(kRowDeg, 300, 15, 15, 0, 0, true)};
    Track track = lf_scripted(sk::format("WAIT{:.0f}", waitS), a);
    // It stops where its last moving report put it: the stand search of a slow
    // approach to a stop sees no stop coming.
    lf_stopWhereItWas(track);
    tracks.push_back(std::move(track));
  }
  // Parked at A3, then pushed back 50 m (its reports' track the way it moves,
  // or 0 from a transponder that sends none), 30 s of engine start, and a 10-kt
  // taxi away; or the same leaving forwards.
  struct Leaving {
    const char* name;
    double knots;
    bool backwards;
    bool trackZero;
  };
  std::uint32_t hexid = 0x39E010;
  int callsign = 310;
  for (const Leaving& leaving : {Leaving{"PUSH1.5", 1.5, true, false}, Leaving{"PUSH2", 2, true, false},
                                 Leaving{"PUSH3", 3, true, false}, Leaving{"PUSH5", 5, true, false},
                                 Leaving{"PUSH2T0", 2, true, true}, Leaving{"PULL3", 3, false, false},
                                 Leaving{"PULL8", 8, false, false}}) {
    const Stand& stand = stands[2];
    const double standDeg = stand.heading * RAD_TO_DEG;
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++), {stand.latitude, stand.longitude});
    a.legs = {lf_standing(kStandingS),
              lf_leg(leaving.backwards ? standDeg + 180 : standDeg, 50, leaving.knots, leaving.knots, 0, 0, true),
              lf_standing(30), lf_leg(kRowDeg, 300, 10, 10, 0, 0, true)};
    Track track = lf_scripted(leaving.name, a);
    if (leaving.trackZero)
      for (std::string& line : track.lines) {
        auto f = gf_fields(line);
        f[kTrack] = "0.0";
        line = gf_join(f);
      }
    track.alwaysEntered = {static_cast<std::size_t>(kStandingS - 30)};
    tracks.push_back(std::move(track));
  }
  // Lined up at the runway's start 10 s before its roll; its transponder sends
  // its pressure altitude from 36 kt on. Also played on a low-pressure day,
  // where every one of those reads airborne.
  {
    auto a = aircraft(hexid, sk::format("SKL{}", callsign),
                      gf_destinationPoint(runway, (kRunwayDeg + 180) * DEG_TO_RAD, 6076.0));
    const double field = world.elevationFt;
    a.legs = {lf_standing(10)};
    for (const scenario::Leg& leg : lf_rollLegs(kRunwayDeg, field, 0, 150)) a.legs.push_back(leg);
    a.legs.push_back(lf_leg(kRunwayDeg, 6000, 150, 165, field, field + 1200, false));
    Track track = lf_scripted("LINEUP", a);
    track.otherDays = {kLowPressureDay};
    tracks.push_back(std::move(track));
  }
  // An arrival whose transponder sends 0 ft for one line 2.1 km before the
  // runway, amid reports 400 ft above the field; it lands, slows and stands
  // where its reports end. Also played on a low-pressure day, where the
  // approach reads 600 ft higher and the 0-ft line stays 0.
  {
    auto a = aircraft(hexid + 1, sk::format("SKL{}", callsign + 1),
                      gf_destinationPoint(runway, (kRunwayDeg + 180) * DEG_TO_RAD, kFinalM * 3.28084));
    a.legs = lf_finalLegs(kRunwayDeg, world.elevationFt);
    for (const scenario::Leg& leg : {lf_leg(kRunwayDeg, 1200, 140, 20, 0, 0, true),
                                     lf_leg(kRunwayDeg, 150, 20, 10, 0, 0, true), lf_standing(30)})
      a.legs.push_back(leg);
    Track track = lf_scripted("ARRIVE0FT", a);
    const auto glitch = static_cast<std::size_t>(lf_legTicks(a.legs[0]) / 100);
    auto f = gf_fields(track.lines.at(glitch));
    f[kAlt] = "0";
    track.lines[glitch] = gf_join(f);
    track.otherDays = {kLowPressureDay};
    track.feeds.push_back(kEvery10To15s);
    tracks.push_back(std::move(track));
  }
  // Reports that end anywhere. A departure first seen lined up whose reports
  // end in its roll, at 40, 80 and 120 kt; an arrival whose reports end in its
  // landing roll, at 60 and 120 kt. Also played on a low-pressure day.
  const LatLon lineUp = gf_destinationPoint(runway, (kRunwayDeg + 180) * DEG_TO_RAD, 6076.0);
  const double field = world.elevationFt;
  hexid += 2;
  callsign += 2;
  for (const double knots : {40.0, 80.0, 120.0}) {
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++), lineUp);
    a.legs = {lf_standing(10)};
    for (const scenario::Leg& leg : lf_rollLegs(kRunwayDeg, field, 0, knots)) a.legs.push_back(leg);
    Track track = lf_scripted(sk::format("ROLLEND{:.0f}", knots), a);
    track.otherDays = {kLowPressureDay};
    track.feeds.push_back(kEvery10To15s);
    tracks.push_back(std::move(track));
  }
  for (const double knots : {60.0, 120.0}) {
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++),
                      gf_destinationPoint(runway, (kRunwayDeg + 180) * DEG_TO_RAD, kFinalM * 3.28084));
    a.legs = lf_finalLegs(kRunwayDeg, field);
    // Braking at 2.5 kt a second, 140 to 20 kt over 2,000 m.
    a.legs.push_back(lf_leg(kRunwayDeg, 2000 * (140 * 140 - knots * knots) / (140 * 140 - 20 * 20), 140, knots, 0,
                            0, true));
    Track track = lf_scripted(sk::format("LANDEND{:.0f}", knots), a);
    track.otherDays = {kLowPressureDay};
    tracks.push_back(std::move(track));
  }
  // First seen in a take-off roll at 120 kt, or in its climb at 700 ft, its
  // first report 177 m behind the line of the next ones.
  {
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++),
                      gf_destinationPoint(lineUp, kRunwayDeg * DEG_TO_RAD, lf_rollMetres(kRunwayDeg, 120) * 3.28084));
    a.legs = lf_rollLegs(kRunwayDeg, field, 120, 150);
    a.legs.push_back(lf_leg(kRunwayDeg, 6000, 150, 165, field, field + 1200, false));
    Track track = lf_scripted("FIRST-BEHIND-ROLL", a);
    lf_firstBehind(track, kRunwayDeg);
    track.otherDays = {kLowPressureDay};
    tracks.push_back(std::move(track));
  }
  {
    const LatLon airborne = gf_destinationPoint(lineUp, kRunwayDeg * DEG_TO_RAD, lf_rollMetres(kRunwayDeg, 150) * 3.28084);
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++),
                      gf_destinationPoint(airborne, kRunwayDeg * DEG_TO_RAD, 3500 * 3.28084));
    a.legs = {lf_leg(kRunwayDeg, 2500, 160, 165, field + 700, field + 1200, false)};
    Track track = lf_scripted("FIRST-BEHIND-CLIMB", a);
    lf_firstBehind(track, kRunwayDeg);
    track.otherDays = {kLowPressureDay};
    tracks.push_back(std::move(track));
  }
  // An arrival taxies along the row and into A5 on a feed that updates every
  // 10 s, slowing as real aircraft do; it stands there five minutes, is pushed
  // back and taxies away.
  {
    const Stand& stand = stands[4];
    const LatLon standAt{stand.latitude, stand.longitude};
    const LatLon turnIn = gf_destinationPoint(standAt, stand.heading + PI, 40 * 3.28084);
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++),
                      gf_destinationPoint(turnIn, (kRowDeg + 180) * DEG_TO_RAD, 400 * 3.28084));
    scenario::Leg in = lf_leg(0, 0, 8, 2, 0, 0, true);
    in.to = standAt;
    a.legs = {lf_leg(kRowDeg, 400, 15, 8, 0, 0, true), in, lf_standing(300),
              lf_leg(stand.heading * RAD_TO_DEG + 180, 50, 2, 2, 0, 0, true), lf_standing(30),
              lf_leg(kRowDeg, 300, 10, 10, 0, 0, true)};
    for (scenario::Leg& leg : a.legs) leg.reportIntervalTicks = 1000;
    Track track = lf_scripted("TAXI-IN", a);
    track.otherDays = {kLowPressureDay};
    track.feeds.clear();
    tracks.push_back(std::move(track));
  }
  // A taxi along the lane in front of the row at 15 kt that speeds up to 32, 36
  // or 40 kt over 250 m, its reports then ending; or pausing for 40 s while it
  // slows, coming back taxiing at 20 kt, and stopping for half a minute.
  const LatLon rowLane = gf_destinationPoint(
      gf_destinationPoint({stands[0].latitude, stands[0].longitude}, stands[0].heading + PI, 40 * 3.28084),
      (kRowDeg + 180) * DEG_TO_RAD, 100 * 3.28084);
  for (const bool pauses : {false, true})
    for (const double knots : {32.0, 36.0, 40.0}) {
      auto a = aircraft(hexid++, sk::format("SKL{}", callsign++), rowLane);
      a.legs = {lf_leg(kRowDeg, 150, 15, 15, 0, 0, true), lf_leg(kRowDeg, 250, 15, knots, 0, 0, true)};
      if (pauses) {
        const std::int64_t from = lf_legTicks(a.legs[0]) + lf_legTicks(a.legs[1]);
        a.gaps = {{from, from + 4000}};
        for (const scenario::Leg& leg : {lf_leg(kRowDeg, 200, knots, 20, 0, 0, true),
                                         lf_leg(kRowDeg, 600, 20, 20, 0, 0, true),
                                         lf_leg(kRowDeg, 60, 20, 0.01, 0, 0, true), lf_standing(30)})
          a.legs.push_back(leg);
      }
      Track track = lf_scripted(sk::format("{}{:.0f}", pauses ? "TAXIGAP" : "TAXIEND", knots), a);
      if (pauses) lf_stopWhereItWas(track);
      tracks.push_back(std::move(track));
    }
  // A taxi that stands half a minute on the lane, then sets off straight on
  // and speeds up to 32 kt over 250 m, as a departure lined up would but at a
  // taxi's gain, its reports then ending.
  {
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++), rowLane);
    a.legs = {lf_standing(30), lf_leg(kRowDeg, 250, 0.01, 32, 0, 0, true)};
    tracks.push_back(lf_scripted("TAXISTOP32", a));
  }
  // A row of stands that face along the lane beside them: a 15-kt taxi waits
  // 40 s abeam S2, 10 or 18 m off its centre line, then moves on; and one
  // taxies along the row's centre line onto S3 and stands there.
  {
    const World& lane = gf_world("LFBO");
    std::vector<Stand> row;
    for (const Stand& stand : gf_stands(lane))
      if (stand.name.starts_with("S")) row.push_back(stand);
    const double rowDeg = row[0].heading * RAD_TO_DEG;
    for (const double abeamM : {10.0, 18.0}) {
      const LatLon beside =
          gf_destinationPoint({row[1].latitude, row[1].longitude}, row[1].heading - PI / 2, abeamM * 3.28084);
      auto a = aircraft(hexid++, sk::format("SKL{}", callsign++),
                        gf_destinationPoint(beside, (rowDeg + 180) * DEG_TO_RAD, 260 * 3.28084));
      a.legs = {lf_leg(rowDeg, 260, 15, 15, 0, 0, true), lf_standing(40), lf_leg(rowDeg, 300, 15, 15, 0, 0, true)};
      Track track = lf_scripted(sk::format("WAITALONG{:.0f}", abeamM), a);
      lf_stopWhereItWas(track);
      track.feeds.push_back(kEvery10To15s);
      tracks.push_back(std::move(track));
    }
    const LatLon onto{row[2].latitude, row[2].longitude};
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++),
                      gf_destinationPoint(onto, (rowDeg + 180) * DEG_TO_RAD, 320 * 3.28084));
    scenario::Leg in = lf_leg(0, 0, 8, 2, 0, 0, true);
    in.to = onto;
    a.legs = {lf_leg(rowDeg, 280, 15, 8, 0, 0, true), in, lf_standing(180)};
    Track track = lf_scripted("PARKALONG", a);
    track.feeds.push_back(kEvery10To15s);
    tracks.push_back(std::move(track));
  }
  // A departure lined up for 20 s whose reports end in its roll at 60 kt, or at
  // 42.8 kt, played every 10-15 s too: that feed shows it at 0, 0, 6.7, 42.8 and 60 kt.
  for (const double knots : {60.0, 42.8}) {
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++), lineUp);
    a.legs = {lf_standing(20)};
    for (const scenario::Leg& leg : lf_rollLegs(kRunwayDeg, field, 0, 60)) a.legs.push_back(leg);
    Track track = lf_scripted(sk::format("ROLLEND{:.0f}", knots), a);
    const auto end = std::find_if(track.lines.begin(), track.lines.end(), [&](const std::string& line) {
      return gf_number(gf_fields(line)[kSpeed]) >= knots;
    });
    if (end != track.lines.end()) track.lines.erase(end + 1, track.lines.end());
    track.otherDays = {kLowPressureDay};
    track.feeds.push_back(kEvery10To15s);
    tracks.push_back(std::move(track));
  }
  // An arrival that brakes hard on its runway, 4.5 kt a second from 140 to 20
  // kt: first seen at its touchdown, on every feed; and one whose final the
  // transponder reports 4 kt slower than its positions go, so that it touches
  // down seconds behind its reports.
  for (const bool slowFinal : {false, true}) {
    auto a = aircraft(hexid++, sk::format("SKL{}", callsign++),
                      gf_destinationPoint(runway, (kRunwayDeg + 180) * DEG_TO_RAD, kFinalM * 3.28084));
    a.legs = lf_finalLegs(kRunwayDeg, field);
    constexpr double kBrakingKtsPerS = 4.5, kUnderKts = 4.0;
    const double brakingM = (140 + 20) / 2.0 * 1852.0 / 3600.0 * (140 - 20) / kBrakingKtsPerS;
    for (const scenario::Leg& leg : {lf_leg(kRunwayDeg, brakingM, 140, 20, 0, 0, true),
                                     lf_leg(kRunwayDeg, 150, 20, 10, 0, 0, true), lf_standing(30)})
      a.legs.push_back(leg);
    Track track = lf_scripted(slowFinal ? "LATETOUCH" : "TOUCHDOWN", a);
    std::size_t touchdown = 0;
    for (; touchdown < track.lines.size(); ++touchdown) {
      auto f = gf_fields(track.lines[touchdown]);
      if (gf_number(f[kAlt]) == 0.0) break;
      f[kSpeed] = sk::format("{:.1f}", gf_number(f[kSpeed]) - kUnderKts);
      if (slowFinal) track.lines[touchdown] = gf_join(f);
    }
    if (!slowFinal) {
      track.alwaysEntered = {touchdown};
      track.feeds.push_back(kEvery10To15s);
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

}  // namespace sweep
