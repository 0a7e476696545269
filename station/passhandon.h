#pragma once
// The run cycle's hand-on of one finished detection pass. The engine (inspection/) only fills a
// PassResult; this is where the pass reaches the rest of the station, in this order:
//   1. each temperature reading, in ROI order: a live point of the temperature store, then a
//      point on the camera's temperature chart;
//   2. each ROI's report record, in ROI order, onto the agent client's report list, only while
//      the agent link state is 1 (up, connected and registered); otherwise they are dropped;
//   3. the pass's temperature readings as one row of "TemperatureData.db" (table "camera<n>").
// A result whose pass is -1 (no pass ran) hands on nothing. GUI thread only.
struct PassResult;

// Hands `result` on with the agent client's current link state (KDZ_NETMN::linkState()).
void handOnPass(const PassResult& result);
// The same with the link state given: the run cycle reads it once per tick.
void handOnPass(const PassResult& result, int agentLinkState);
