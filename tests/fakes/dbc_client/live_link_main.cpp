// fake_live_link [--port N] SYMBOL...
//
// Plays MetaStock's live link by hand: connects to the quote server on
// 127.0.0.1 (port 2189 unless given), shakes hands, asks for the symbols and
// prints every quote it receives until the server closes the connection.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "fake_dbc_client.h"

int main(int argc, char** argv) {
  int port = 2189;
  std::vector<std::string> symbols;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc)
      port = std::atoi(argv[++i]);
    else
      symbols.push_back(a);
  }
  if (symbols.empty() || port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: fake_live_link [--port N] SYMBOL...\n");
    return 2;
  }
  try {
    fakes::dbc_client client(static_cast<std::uint16_t>(port));
    client.send_handshake("0140");
    for (const auto& symbol : symbols) client.send_instrument(symbol);
    std::printf("connected to port %d, asked for %zu symbol(s)\n", port, symbols.size());
    std::fflush(stdout);
    for (;;) {
      const auto frame = client.read_frame(std::chrono::hours(24));
      if (!frame) break;
      // Quote frames are the binary frames with the words 1 and 146 at offset 32.
      if (frame->size() < 169 || static_cast<unsigned char>((*frame)[32]) != 1 ||
          static_cast<unsigned char>((*frame)[34]) != 146)
        continue;
      const fakes::quote q = fakes::parse_quote(*frame);
      std::printf("%s %.4f x %d at %02d-%02d-%04d %02d:%02d:%02d\n", q.symbol.c_str(), q.prices[0] / 10000.0, q.volume,
                  q.day, q.month, q.year, q.hour, q.minute, q.second);
      std::fflush(stdout);
    }
    std::printf("the server closed the connection\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_live_link: %s\n", e.what());
    return 1;
  }
  return 0;
}
