// The library's own export; NewHTTPpbClient and the queue thread's entry
// routine come from the transport and the thread templates linked whole.

#include "gelvo/CGelvo.h"

extern "C" __attribute__((visibility("default"))) Gelvo::IGelvo* NewIGelvo() {
  try {
    return new Gelvo::CGelvo();
  } catch (...) {
    return nullptr;
  }
}
