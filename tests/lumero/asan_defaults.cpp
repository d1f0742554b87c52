// Default sanitizer options of the Lumero test programs that load libraries
// at run time. The toolchain's runtime guesses the bounds of a thread's
// dynamic TLS blocks from the bytes before them; when the guess is wrong the
// leak check scans unmapped memory and dies. Those blocks are heap blocks
// that the leak check reaches anyway, so their separate tracking is off.
// ASAN_OPTIONS given at run time still apply on top of this.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
