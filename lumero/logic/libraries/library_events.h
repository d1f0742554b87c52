#pragma once
// What the libraries report, as the GUI thread receives it: every payload is
// a copy, and every Gelvo notification names the connection it belongs to.

#include <string>
#include <vector>

#include "gelvo/records.h"

namespace lumero {

// One answered history request.
struct HistoryBlock {
  int userData = 0;
  int count = 0;  // as Gelvo reported it
  std::vector<Gelvo::CandleRec> candles;  // empty when count is 0 or less
};

struct InstrumentInfo {
  int decimals = 0;
  int id = 0;
  int winTimezone = 0;
};

// Called on the GUI thread only.
class IGelvoEvents {
 public:
  virtual ~IGelvoEvents() = default;
  virtual void OnGelvoConnected(unsigned connection) = 0;
  // hasText is false where Gelvo gave no text.
  virtual void OnGelvoDisconnected(unsigned connection, bool hasText, const std::string& text) = 0;
  virtual void OnGelvoAuthorization(unsigned connection, int status) = 0;
  virtual void OnGelvoTrade(unsigned connection, const std::string& name, const Gelvo::TradeRec& trade) = 0;
  virtual void OnGelvoHistory(unsigned connection, const HistoryBlock& block) = 0;
  virtual void OnGelvoSearchIssue(unsigned connection, const std::string& code) = 0;
  virtual void OnGelvoInstrument(unsigned connection, const std::string& code, const InstrumentInfo& info) = 0;
  virtual void OnGelvoTraffic(unsigned connection, int received, int sent) = 0;
};

class IFeederEvents {
 public:
  virtual ~IFeederEvents() = default;
  virtual void OnFeederSubscribe(const std::string& symbol) = 0;
  virtual void OnFeederError(const std::string& text) = 0;
};

}  // namespace lumero
