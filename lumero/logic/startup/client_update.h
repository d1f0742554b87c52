#pragma once
// The outside update library's interface: the program implements
// IClientUpdate and hands it to the library's StartClientUpdate, which
// checks the update service, fetches and replaces files and reports back.

namespace lumero {

class IClientUpdate {
 public:
  // The update's outcome: 2 an error (text says which), 3 restart the
  // program, any other the start goes on. Returns 1.
  virtual int OnResult(int type, const char* text) = 0;
  // Progress of one file: a name with 0 announces it, an empty name with a
  // count tells the bytes fetched of the last one announced. Any thread.
  virtual int OnProgress(const char* file, int bytes) = 0;
  // A yes/no question: 1 yes, 0 no.
  virtual int OnQuestion(const char* question) = 0;

 protected:
  ~IClientUpdate() = default;
};

// The library's export: address, proxy user and password (null without a
// proxy), texts in the ANSI code page. OnResult and OnQuestion are called on
// the calling thread before it returns.
using StartClientUpdateFunction = int (*)(IClientUpdate* client, const char* address, const char* proxyUser,
                                          const char* proxyPassword);
inline constexpr const char* kStartClientUpdate = "StartClientUpdate";

// The update library's file name on this platform.
inline constexpr const char* kUpdateLibrary = "libupdate.so";

}  // namespace lumero
