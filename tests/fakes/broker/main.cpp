// fake_broker [--port N] [--web-port M] [--tls CERT KEY] [--proxy USER PASSWORD] [--ipv6]
//
// Serves the broker protocol on 127.0.0.1 (on ::1 with --ipv6), on port N or an ephemeral one, and
// the broker's web service (news page, instrument search: web_side.h) over
// plain HTTP on port M or an ephemeral one. Prints "port N web M" on standard
// output, then reads one control command per line from standard input and
// answers each with its lines and a line "." (see broker.h and
// broker_process.h). Ends at "quit" or at the end of its input.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "broker.h"
#include "http_server.h"
#include "web_side.h"

int main(int argc, char** argv) {
  fakes::broker_options options;
  std::optional<fakes::http::tls_files> tls;
  int port = 0;
  int web_port = 0;
  bool ipv6 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--web-port" && i + 1 < argc) {
      web_port = std::atoi(argv[++i]);
    } else if (a == "--tls" && i + 2 < argc) {
      tls = fakes::http::tls_files{argv[i + 1], argv[i + 2]};
      i += 2;
    } else if (a == "--ipv6") {
      ipv6 = true;
    } else if (a == "--proxy" && i + 2 < argc) {
      options.proxy_credentials = std::make_pair(std::string(argv[i + 1]), std::string(argv[i + 2]));
      i += 2;
    } else {
      std::fprintf(stderr, "usage: fake_broker [--port N] [--web-port M] [--tls CERT KEY] [--proxy USER PASSWORD] [--ipv6]\n");
      return 2;
    }
  }

  // Large answers are written from memory the process keeps: on some virtual
  // machines the kernel copies pages mapped afresh for each answer many times
  // slower, and a receiver's timing would take that for its own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);

  fakes::broker broker(options);
  fakes::web_side web;
  try {
    fakes::http::server server(
        [&broker](const fakes::http::request& r, fakes::http::connection& c) { return broker.handle(r, c); }, tls,
        port, ipv6);
    fakes::http::server web_server(
        [&web](const fakes::http::request& r, fakes::http::connection& c) { return web.handle(r, c); }, std::nullopt,
        web_port);
    std::cout << "port " << server.port() << " web " << web_server.port() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "quit") break;
      const auto web_answer = web.control(line);
      for (const auto& out : web_answer ? *web_answer : broker.control(line)) std::cout << out << '\n';
      std::cout << "." << std::endl;
    }
    broker.shutdown();
    web_server.stop();
    server.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_broker: %s\n", e.what());
    return 1;
  }
  return 0;
}
