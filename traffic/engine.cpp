// The traffic engine's containers, its tick, the motion pass and the
// application of traffic records.
#include "traffic/engine.h"
#include "traffic/stand_learning.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "airports/stand.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/paths.h"
#include "liveries/dbase_lookups.h"
#include "shell/rt_link.h"
#include "traffic/arbitration.h"
#include "traffic/creation_failures.h"
#include "traffic/engine_hooks.h"
#include "traffic/engine_stats.h"
#include "traffic/landing.h"
#include "traffic/object_events.h"
#include "traffic/placement.h"
#include "traffic/readers.h"
#include "traffic/report_judgement.h"
#include "traffic/sim_connection.h"
#include "traffic/sim_ids.h"
#include "traffic/track_following.h"
#include "traffic/update_queue.h"
#include "traffic/user_aircraft.h"

std::vector<Act> gActs;
std::vector<StaticAct> gStaticActs;
std::deque<std::uint32_t> gRemovalQueue;
std::deque<CreateReq> gCreationQueuePrio;
std::deque<CreateReq> gCreationQueue;
std::vector<std::uint32_t> gCreateHexids;
std::vector<StaticPlan> gStaticParkingList;
EngineParkAirport gEngineParkAirport;
bool gIntakeBacklogMend = true;

namespace {
// The largest radius the simulator serves a by-type request with.
constexpr std::uint32_t kWidestInRangeRadiusMeters = 200000;
bool gInitialised = false;
std::unordered_map<std::uint32_t, std::size_t> gActIndex;
std::vector<TrafficRecord> gTakenRecords;

constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
// An airliner gains or loses some 4 kt a second on its take-off or landing roll.
constexpr double kMostAccelerationKts = 6.0;
constexpr double kSmallStepNm = 0.010799136069114472;  // 20 m

void lf_removeCallsignFile() {
  if (std::filesystem::exists(Callsign2ObjectIdPath)) std::filesystem::remove(Callsign2ObjectIdPath);
}

// Moved out under gUpdateMutex and applied after it is released, so the
// traffic reader never waits for the applications.
void lf_takeUpdates() {
  gTakenRecords.clear();
  {
    std::lock_guard lock(gUpdateMutex);
    const std::size_t count = gf_updatesPerTick(gUpdateQueue.size());
    for (std::size_t i = 0; i < count; ++i) {
      gTakenRecords.push_back(std::move(gUpdateQueue.front()));
      gUpdateQueue.pop_front();
    }
  }
  const std::int64_t tick = gTick.load();
  for (TrafficRecord& record : gTakenRecords) {
    gf_noteQueueAge(kUpdateDueTicks - gf_ticksUntil(record.point.dueTick, tick));
    lf_applyUpdate(record);
  }
  gTakenRecords.clear();
}

void lf_queueDecidedCreation() {
  if (gCreateHexids.empty()) return;
  const std::uint32_t hexid = gCreateHexids.back();
  gCreateHexids.pop_back();
  const Act* aircraft = gf_findAct(hexid);
  if (!aircraft) return;
  CreateReq request;
  request.initPos.Latitude = aircraft->pose.latitude;
  request.initPos.Longitude = aircraft->pose.longitude;
  request.initPos.Altitude = aircraft->pose.altitude;
  // An aircraft reported on the ground is created on it: at altitude 0 and
  // airborne it would stand below the terrain of any airport above sea level.
  const bool onGround = !aircraft->track.empty() && !aircraft->track.front().airborne;
  if (onGround && !gEngineParkAirport.code.empty()) request.initPos.Altitude = gEngineParkAirport.altitude;
  request.initPos.Pitch = aircraft->pose.pitch * kRadiansToDegrees;
  request.initPos.Bank = aircraft->pose.bank * kRadiansToDegrees;
  request.initPos.Heading = aircraft->pose.heading * kRadiansToDegrees;
  request.initPos.OnGround = onGround ? 1 : 0;
  request.initPos.Airspeed = 0;
  request.tailNumber = aircraft->key.callsign;
  request.liveryTitle = aircraft->liveryTitle;
  request.hexid = hexid;
  gCreationQueuePrio.push_back(std::move(request));
}

// Altitude test: clearly on the ground or clearly away from the park airport.
bool lf_altitudePasses(double altitude) {
  const double reference = gEngineParkAirport.code.empty() ? -1000.0 : gEngineParkAirport.altitude;
  return altitude >= 10000.0 || altitude <= 0.0 || std::abs(altitude - reference) > 120.0;
}

}  // namespace

void lf_requestAircraftInRange() {
  // A created object is known only once an answer lists it. The range may have
  // shrunk since its creation was decided (the user landed): while a creation
  // is unanswered the simulator's widest radius is asked for, so that the
  // object is taken, or removed at the exit, wherever it was created.
  const std::uint32_t radius = gPendingCreationCount.load() > 0 ? kWidestInRangeRadiusMeters : gLateralRangeMeters.load();
  std::lock_guard lock(gScMutex);
  const HRESULT result = SimConnect_RequestDataOnSimObjectType(gHSimConnect, REQ_IN_RANGE, DEF_IN_RANGE, radius,
                                                               SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
  if (FAILED(result)) {
    gf_log("SimConnect request ac within range fails");
    gf_simRequestError();
  }
}

std::size_t gf_updatesPerTick(std::size_t queued) {
  const std::size_t wanted = gIntakeBacklogMend ? std::max<std::size_t>(2, (queued + 15) / 16) : 2;
  return std::min(queued, wanted);
}

Act* gf_findAct(std::uint32_t hexid) {
  const auto found = gActIndex.find(hexid);
  if (found != gActIndex.end() && found->second < gActs.size() && gActs[found->second].hexid == hexid) {
    return &gActs[found->second];
  }
  // gActs changed by hand (or no such hexid): the scan answers and mends the index.
  for (std::size_t i = 0; i < gActs.size(); ++i) {
    if (gActs[i].hexid == hexid) {
      gf_rebuildActIndex();
      return &gActs[i];
    }
  }
  if (found != gActIndex.end()) gActIndex.erase(found);
  return nullptr;
}

void gf_appendAct(Act&& aircraft) {
  gActIndex.try_emplace(aircraft.hexid, gActs.size());
  gActs.push_back(std::move(aircraft));
}

void gf_swapEraseAct(std::size_t position) {
  if (position + 1 != gActs.size()) gActs[position] = std::move(gActs.back());
  gActs.pop_back();
  gf_rebuildActIndex();
}

void gf_rebuildActIndex() {
  gActIndex.clear();
  for (std::size_t i = 0; i < gActs.size(); ++i) gActIndex.try_emplace(gActs[i].hexid, i);
}

bool gf_actIndexExact() {
  std::unordered_map<std::uint32_t, std::size_t> scan;
  for (std::size_t i = 0; i < gActs.size(); ++i) scan.try_emplace(gActs[i].hexid, i);
  return scan == gActIndex;
}

void gf_initTraffic() {
  if (gInitialised) return;
  gActs.reserve(512);
  gStaticActs.reserve(256);
  gStands.reserve(512);
  gCreateHexids.reserve(64);
  gTakenRecords.reserve(64);
  gActIndex.reserve(512);
  gStaticParkingList.clear();
  gInitialised = true;
  lf_removeCallsignFile();
}

void lf_motionPass() {
  bool anyErased = false;
  const std::int64_t tick = gTick.load();
  std::uint64_t steady = 0;  // read once a pass, and only for a parked aircraft that reports
  for (Act& aircraft : gActs) {
    if (aircraft.state == ACT_PRESENT) {
      if (aircraft.reporting && aircraft.phase == PHASE_PARKED) {
        if (steady == 0) steady = gf_steadyNow();
        gf_lapseParkedReports(aircraft, steady);
      }
      if (!aircraft.track.empty() && gf_ticksUntil(aircraft.track.front().dueTick, tick) <= 0) {
        nextPosMain(aircraft);
        aircraft.pose.verticalSpeed = aircraft.targetVs / 60.0;
        const bool stationary = !aircraft.track.empty() && aircraft.track.front().stationary;
        aircraft.pose.trueAirspeed = stationary ? 0.0 : aircraft.targetTas;
      }
      if (aircraft.state == ACT_PRESENT) {
        if (aircraft.track.empty() || !aircraft.track.front().stationary) lf_advancePose(aircraft);
        if (aircraft.objectId != 0) {
          const SimPose& p = aircraft.pose;
          gPosSetsWrite->push_back({p.latitude, p.longitude, p.pitch, p.bank, p.heading, p.altitude,
                                    p.verticalSpeed, p.trueAirspeed, aircraft.objectId, tick});
        }
      }
    } else if (aircraft.state == ACT_NOT_IN_SIM) {
      lf_checkCreation(aircraft);
    }
    anyErased = anyErased || aircraft.eraseMark;
  }
  if (anyErased) {
    // Whatever marked it (a lost creation, MAX_LIVE, no livery, a record back in
    // state 0 with its stand), a stand it held must not stay occupied.
    std::erase_if(gActs, [](const Act& aircraft) {
      if (aircraft.eraseMark != 0) gf_freeStandOf(aircraft);
      return aircraft.eraseMark != 0;
    });
    gf_rebuildActIndex();
  }
  std::erase_if(gStaticActs, [](const StaticAct& aircraft) { return aircraft.eraseMark != 0; });
  gf_handOverPosSets();
}

void gf_clearPositionSets() {
  std::lock_guard lock(gScMutex);
  gPosSetsWrite->clear();
  gPosSetsSend->clear();
}

namespace {
void lf_guardedTick(std::int64_t tick) {
  std::lock_guard guard(gEngineMutex);
  gf_processCreatedObjects();
  lf_motionPass();
  if (tick % 10 == 0) {
    if (!gRemovalQueue.empty()) {
      const std::uint32_t objectId = gRemovalQueue.front();
      gRemovalQueue.pop_front();
      lf_queueRemoval(objectId);
    }
    if (tick % 50 == 0) {
      if (!gCreationQueuePrio.empty()) {
        lf_queueCreation(gCreationQueuePrio.front());
        gCreationQueuePrio.pop_front();
      } else {
        if (!gCreationQueue.empty()) {
          lf_queueCreation(gCreationQueue.front());
          gCreationQueue.pop_front();
        }
        if (!gStaticParkingList.empty()) lf_createStaticParked();
      }
    }
  }
  lf_takeUpdates();
  lf_queueDecidedCreation();
  if (tick % 20 == 0 && !gSimRequestsPaused.load()) lf_requestAircraftInRange();
}
}  // namespace

void gf_trafficTick() {
  const std::int64_t tick = gTick.load();
  lf_guardedTick(tick);
  if (tick % 100 == 0) {
    // Outside the guard: while RealTraffic is away this waits in accept, and
    // the shutdown must still find the engine free. A failed send takes the
    // guard itself to remove the live aircraft.
    gf_sendQs121();
    std::lock_guard guard(gEngineMutex);
    gUserAc = gf_requestUserAcPosition();
    gf_updateUserStand(gUserAc);
  }
  ++gTick;
}

void gf_setTrafficParkAirport(const EngineParkAirport& airport) {
  std::lock_guard guard(gEngineMutex);
  gEngineParkAirport = airport;
  gTrafficReader.setParkAirport(
      airport.code.empty() ? std::nullopt : std::optional(LatLon{airport.latitude, airport.longitude}));
  gTrafficReader.setParkElevation(std::nullopt);
}

void gf_resetTraffic() {
  std::lock_guard guard(gEngineMutex);
  gf_setTrafficParkAirport({});
  gStaticParkingList.clear();
  gCreateHexids.clear();
  gRemovalQueue.clear();
  gCreationQueuePrio.clear();
  gCreationQueue.clear();
  gStaticActs.clear();
  gLightsQueue.clear();
  {
    std::lock_guard lock(gUpdateMutex);
    gUpdateQueue.clear();
  }
  {
    std::lock_guard events(gObjectAddedMutex);
    gObjectAddedQueue.clear();
  }
  lf_removeCallsignFile();
  gStands.clear();
  gf_clearStandLearning();
  // A new run starts without the old one's memories of ghosts, missing liveries and coupled callsigns.
  gf_clearGhostCallsigns();
  gf_clearNoMatchList();
  gTwinCheckHexids.clear();
  // Every object was handed to the simulator's removal by the shutdown; records
  // left here would swallow the updates of their hexids in the next run.
  gActs.clear();
  gf_rebuildActIndex();
}

namespace {
// A creation of this hexid not yet handed to the simulator is dropped.
bool lf_withdrawCreation(std::uint32_t hexid) {
  if (std::erase(gCreateHexids, hexid) > 0) return true;
  auto& queue = hexid > 10000 ? gCreationQueuePrio : gCreationQueue;
  return std::erase_if(queue, [hexid](const CreateReq& entry) { return entry.hexid == hexid; }) > 0;
}
}  // namespace

void gf_freeStandOf(const PlacedAct& aircraft) {
  if (aircraft.hexid <= 10000) return;  // static aircraft take stands, they do not occupy them live
  if (Stand* stand = gf_standById(aircraft.standId)) stand->liveOccupied = false;
}

void gf_removeAct(PlacedAct& aircraft) {
  std::lock_guard guard(gEngineMutex);
  if (aircraft.state == ACT_NOT_IN_SIM) {
    gf_freeStandOf(aircraft);
    aircraft.eraseMark = 1;
    return;
  }
  if (aircraft.state == ACT_CREATION_REQUESTED) {
    // Its object is not known yet: a queued creation is dropped, else the
    // object leaves as soon as it has settled.
    gf_freeStandOf(aircraft);
    if (lf_withdrawCreation(aircraft.hexid)) {
      aircraft.eraseMark = 1;
    } else {
      aircraft.removeWhenCreated = 1;
    }
    return;
  }
  gf_freeStandOf(aircraft);
  aircraft.state = ACT_REMOVAL_REQUESTED;
  if (aircraft.objectId != 0 && gSelectedObjectId.load() == aircraft.objectId) gf_clearObjectSelection();
  if (aircraft.objectId == 0) {
    gf_log(sk::format("removing act {} with objectId=0 ?", gf_aircraftDescription(aircraft)));
    return;
  }
  gRemovalQueue.push_back(aircraft.objectId);
}

bool gf_withdrawQueuedCreation(const std::string& callsign) {
  std::lock_guard guard(gEngineMutex);
  bool found = false;
  for (auto entry = gCreationQueuePrio.begin(); entry != gCreationQueuePrio.end();) {
    if (entry->tailNumber != callsign) {
      ++entry;
      continue;
    }
    // Marked, not erased: callers walk gActs; the motion pass compacts.
    if (Act* aircraft = gf_findAct(entry->hexid)) {
      gf_freeStandOf(*aircraft);
      aircraft->eraseMark = 1;
    }
    entry = gCreationQueuePrio.erase(entry);
    found = true;
  }
  return found;
}

void lf_applyUpdate(TrafficRecord& record) {
  // Only the first Act of a hexid can answer for it: the others are never offered it.
  if (Act* aircraft = gf_findAct(record.hexid)) {
    lf_updateAct(record, *aircraft);
    return;
  }
  if (!record.key.callsign.empty()) {
    for (const Act& aircraft : gActs) {
      if (aircraft.key.callsign == record.key.callsign && aircraft.key.type == record.key.type) return;
    }
  }
  lf_checkTypeAndCreate(record);
}

namespace {
void lf_takeReport(TrafficRecord& record, Act& aircraft) {
  const TrackPoint& point = record.point;
  if (!aircraft.track.empty()) {
    const double dt = record.timestamp - aircraft.lastUpdate;
    const double g = point.groundSpeed;
    gf_dropAsideStart(aircraft, point);
    gf_dropSpike(aircraft, point, record.timestamp);
    const TrackPoint& last = aircraft.track.back();
    const Act::ReportFix& base = gf_speedBase(aircraft, record.timestamp);
    gf_checkReportedSpeed(record, base);
    // A speed jump is judged on the speeds believed: a stale speed would drop
    // every report of an aircraft that stopped, and freeze it there. An aircraft
    // held on the ground whose reports come back airborne, at the speed their
    // positions show, has taken off: it is no jump. Nor is a change of speed an
    // aircraft reaches in the time between the reports: after a pause in them,
    // one that rolled on to take off would stand for good.
    double shown = 0.0;
    const bool backInTheAir = aircraft.onGround && last.stationary && point.airborne &&
                              !gf_speedContradicted(point, base, record.timestamp, shown);
    // A first report has none before it to show a stale speed: the next one's
    // positions tell for it (gf_firstReportSpeed).
    const bool first = aircraft.phase == PHASE_NEW && aircraft.track.size() == 1 && last.positionSpeed < 0.0;
    const double g0 = first ? gf_firstReportSpeed(last, point) : gf_believedSpeed(last);
    const double g1 = gf_believedSpeed(point);
    if (!backInTheAir && gf_speedJump(g0, g1) && std::abs(g1 - g0) > kMostAccelerationKts * dt) return;
    if (aircraft.extrapolationsLeft < 1) {
      const double turn = gf_trackDifference(point.track, last.track);
      if (point.airborne && g > 120.0 && turn <= 1.0 && dt <= 0.2429805615550756 / (g / 3600.0)) return;
      // Too small a step on the ground by the speed believed: a roll reported at
      // 0 kt whose positions advance is no standing aircraft's jitter. Nor is a
      // report 20 m or more from the last one taken, whatever its speed says: a
      // roll from a standstill would otherwise be seen only once its positions
      // outran its stale speed, seconds later.
      const double believed = gf_believedSpeed(point);
      const Act::ReportFix& lastFix = aircraft.recentFixes[aircraft.recentFixCount - 1];
      const LatLon at{point.latitude, point.longitude};
      const double moved = gf_distanceNm(lastFix.at, at);
      if (!point.airborne && believed <= 30.0 && turn <= 2.0 && moved < kSmallStepNm) {
        const double limit = believed == 0.0 ? 15.0 : std::min(kSmallStepNm / (believed / 3600.0), 15.0);
        if (dt <= limit) return;
      }
    }
  }
  if (aircraft.state == ACT_NOT_IN_SIM && !lf_altitudePasses(point.altitude)) return;
  if (!gf_updateIdentity(aircraft, record)) return;
  aircraft.lastUpdate = record.timestamp;
  gf_noteLineUp(aircraft, point, record.timestamp);
  gf_noteFix(aircraft, {point.latitude, point.longitude}, record.timestamp);
  gf_takeTrackPoint(aircraft, record.point);
}

}  // namespace

bool lf_updateAct(TrafficRecord& record, Act& aircraft) {
  if (record.hexid != aircraft.hexid) return false;
  if (aircraft.state == ACT_LIVERY_CHANGE || aircraft.state == ACT_REMOVAL_REQUESTED) return true;
  if (!aircraft.track.empty()) {
    const double dt = record.timestamp - aircraft.lastUpdate;
    bool done = dt == 0.0 || dt <= 1.0;
    if (!done && aircraft.heldAside) {
      if (std::optional<TrafficRecord> held = gf_confirmHeldAside(aircraft, record)) {
        lf_takeReport(*held, aircraft);
        done = record.timestamp - aircraft.lastUpdate <= 1.0;
      }
    } else if (!done) {
      done = gf_holdsAside(aircraft, record);
    }
    aircraft.lastSeen = {{record.point.latitude, record.point.longitude}, record.timestamp};
    aircraft.lastSeenDue = record.point.dueTick;
    if (done) return true;
  }
  lf_takeReport(record, aircraft);
  return true;
}

void lf_checkTypeAndCreate(TrafficRecord& record) {
  if (record.key.type.empty()) record.key.type = gf_dbaseModelOf(record.key.registration);
  if (gf_isValidModel(record.key.type)) {
    lf_newLiveAct(record);
    return;
  }
  std::string type = gf_dbaseModelOf(record.key.registration);
  if (type.empty()) return;
  record.key.type = std::move(type);
  lf_newLiveAct(record);
}

void lf_newLiveAct(TrafficRecord& record) {
  const auto category = static_cast<AircraftCategory>(gf_categoryOf(record.key.type));
  const bool wanted = (category >= 1 && category <= 3) || (category == 0 && LIGHT_AIRCRAFT.value) ||
                      (category == 5 && HELICOPTERS.value) || (category == 4 && HIGH_PERF_AIRCRAFT.value);
  if (!wanted) return;
  if (!lf_altitudePasses(record.point.altitude)) return;
  record.key.firstCallsign = record.key.callsign;
  record.key.otherCallsign.clear();
  record.key.coupledSearched = false;
  ActBase base(std::move(record.key));
  base.hexid = record.hexid;
  const CategoryPerformance& performance = gf_categoryPerformance(category);
  base.baseTurnRate = performance.turnRate;
  base.turnRate = performance.turnRate;
  base.maxClimbStep = performance.maxClimbStep;
  base.standSpeed = performance.standSpeed;
  gf_appendAct(Act(std::move(base), record.point, record.timestamp));
}
