#pragma once
// The broker-session transport as the market-data API sees it: a long-lived
// HTTP(S) session whose response streams protocol-buffer packets as base64
// lines, and upstream POSTs that carry packets the other way.
//
// Both interfaces are plain tables of pure virtual functions in this slot
// order, without a virtual destructor; the client is made by NewHTTPpbClient
// and destroyed only through Release. Operations that report success return
// 1, failure 0.

namespace google::protobuf {
class MessageLite;
}
namespace pb::common {
class Packet;
}

// Codes of IHTTPpbCallBack::HTTPpbState.
enum HTTPpbStatus {
  hsConnectFailure = 0,  // a connect attempt ended with an unexpected exception
  hsOpenError = 1,       // never reported
  hsConnectError = 2,    // the session could not be opened or carried no usable session packet
  hsRequestError = 3,    // reading the stream or posting upstream failed, or the stream ended
  hsSendError = 4,       // never reported
  hsHttpStatus = 5,      // the stream's HTTP status is not 200: "code:reason"
  hsOK = 6,              // the session packet gave a guid: "OK"
  hsTraffic = 7,         // after every read: "received;sent"
  hsReceiving = 8,       // after a read that ended inside a packet: the bytes of it received so far
};

class IHTTPpbClient;

// Called on the client's command thread only; the packet and the text are
// valid during the call only.
class IHTTPpbCallBack {
 public:
  // One received packet, its payload already inflated. The result is ignored.
  virtual int HTTPpbMessage(IHTTPpbClient* client, pb::common::Packet* packet) = 0;
  virtual int HTTPpbState(IHTTPpbClient* client, int code, const char* text) = 0;
};

class IHTTPpbClient {
 public:
  virtual int SetPort(int port) = 0;
  virtual int SetServer(const char* host) = 0;
  // Appended to the queries unchanged: no slash is added.
  virtual int SetPath(const char* path) = 0;
  virtual int SetCallBack(IHTTPpbCallBack* callback) = 0;
  // 1 is the HTTP transport, the only one that does anything; refused (0) while connected.
  virtual int SetTransport(int mode) = 0;
  // A null or empty text leaves that credential unset.
  virtual int SetProxy(const char* user, const char* password) = 0;
  virtual int SetSecure(bool secure) = 0;
  // [http[s]://]host[:port][/path]
  virtual int SetURL(const char* url) = 0;
  virtual int Connect() = 0;
  virtual int Disconnect() = 0;
  virtual bool IsConnected() = 0;
  // Queues one packet; 0 unless a session is up.
  virtual int SendData(unsigned cmd, unsigned requestId, const char* data, int length) = 0;
  virtual int Send(unsigned cmd, unsigned requestId, const google::protobuf::MessageLite* message) = 0;
  virtual int Start() = 0;
  // Disconnects and stops the command thread, waiting for it.
  virtual int Stop() = 0;
  virtual int GetBytesIn() = 0;
  virtual int GetBytesOut() = 0;
  virtual void Release() = 0;
};

extern "C" __attribute__((visibility("default"))) IHTTPpbClient* NewHTTPpbClient();
