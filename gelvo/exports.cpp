// The library's own export; NewHTTPpbClient and the queue thread's entry
// routine come from the transport and the thread templates linked whole.
// Including the start-up header starts the library's framework at load and
// stops it at unload.

#include "gelvo/CGelvo.h"
#include "vexil/runtime/startup.h"

extern "C" __attribute__((visibility("default"))) Gelvo::IGelvo* NewIGelvo() {
  try {
    return new Gelvo::CGelvo();
  } catch (...) {
    return nullptr;
  }
}
