// The Ethereum HTTP transport: request bytes, Digest and Base64 against
// published vectors, the proxy tunnel against canned proxy replies (exact
// bytes sent, outcome, message), credential masking in the log, and real
// squid proxies with Basic and Digest authentication on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/eth/eth_auth.h"
#include "driver/eth/eth_connect.h"
#include "driver/eth/eth_request.h"

namespace {

constexpr int kPollMillis = 5000;        // every wait of the test servers is bounded
constexpr size_t kRequestMax = 1 << 20;  // a test server reads no more than this per request
const std::string kCloseWithoutReply;    // a canned reply that just closes the connection

// A one-connection loopback server: accepts one client, and for each canned reply reads one
// HTTP request (headers and Content-Length body) and answers with the reply. Records what it
// read. Every wait is bounded; the destructor joins the thread.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> replies, bool ipv6 = false)
      : replies_(std::move(replies)) {
    listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length;
    if (ipv6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in4;
    }
    ok_ = listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
          listen(listener_, 4) == 0 &&
          getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // Without replies the server only reserves a port and never accepts.
    if (ok_ && !replies_.empty()) thread_ = std::thread([this] { run(); });
  }
  ~ScriptedServer() {
    join();
    if (listener_ >= 0) ::close(listener_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // Waits for the conversation to end and returns the requests read, in order.
  const std::vector<std::string>& requests() {
    join();
    return requests_;
  }

 private:
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  static bool wait_readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, kPollMillis) == 1;
  }
  // One request: headers up to the blank line, then Content-Length bytes of body.
  static std::string read_request(int fd) {
    std::string data;
    size_t wanted = std::string::npos;
    char buffer[4096];
    while (data.size() < kRequestMax && (wanted == std::string::npos || data.size() < wanted)) {
      if (!wait_readable(fd)) break;
      ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      data.append(buffer, static_cast<size_t>(got));
      size_t end = data.find("\r\n\r\n");
      if (wanted == std::string::npos && end != std::string::npos) {
        size_t length = 0;
        size_t at = data.substr(0, end).find("Content-Length: ");
        if (at != std::string::npos) length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
        wanted = end + 4 + length;
      }
    }
    return data;
  }
  void run() {
    if (!wait_readable(listener_)) return;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    for (const std::string& reply : replies_) {
      requests_.push_back(read_request(client));
      if (reply.empty()) break;
      if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
    }
    shutdown(client, SHUT_WR);
    // Let the client read everything before the socket goes away.
    char sink[256];
    while (wait_readable(client) && recv(client, sink, sizeof sink, 0) > 0) {
    }
    ::close(client);
  }

  std::vector<std::string> replies_;
  std::vector<std::string> requests_;
  int listener_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::thread thread_;
};

std::string reply(const std::string& status_line, const std::string& headers,
                  const std::string& body = "") {
  return status_line + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const std::string kOk = reply("HTTP/1.1 200 Connection established", "");
const std::string kForbidden = reply("HTTP/1.1 403 Forbidden", "", "denied");
std::string challenge(const std::string& value, const std::string& body = "hello") {
  return reply("HTTP/1.1 407 Proxy Authentication Required",
               "Proxy-Authenticate: " + value + "\r\n", body);
}
const std::string kTarget = "10.0.0.1";
constexpr int kTargetPort = 8545;
const std::string kFirstConnect =
    "CONNECT 10.0.0.1:8545 HTTP/1.1\r\nUser-Agent: quillSOAP/1.0\r\n\r\n";

// Returns the value of `name` in a Digest authorization line (quotes removed).
std::map<std::string, std::string> digest_fields(const std::string& request) {
  std::map<std::string, std::string> fields;
  size_t start = request.find("Proxy-Authorization: Digest ");
  if (start == std::string::npos) return fields;
  std::string line = request.substr(start + 28, request.find("\r\n", start) - start - 28);
  std::istringstream in(line);
  std::string part;
  while (std::getline(in, part, ',')) {
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    size_t equals = part.find('=');
    if (equals == std::string::npos) continue;
    std::string value = part.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    fields[part.substr(0, equals)] = value;
  }
  return fields;
}

// ---------------------------------------------------------------------------------------------
// Base64, MD5 and the Digest computation.

TEST(EthAuth, Base64MatchesRfc4648) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(eth_base64(plain), encoded) << plain;
  EXPECT_EQ(eth_basic_authorization_line("Aladdin", "open sesame"),
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
  // 300 bytes must stay on one line.
  EXPECT_EQ(eth_base64(std::string(300, 'x')).find('\n'), std::string::npos);
}

struct DigestVector {
  const char* name;
  const char* realm;
  const char* password;
  const char* nonce;
  const char* qop;
  const char* algorithm;
  const char* method;
  const char* uri;
  const char* cnonce;
  const char* entity;
  const char* response;  // expected request-digest
  const char* qop_sent;
};

TEST(EthAuth, DigestMatchesPublishedAndIndependentVectors) {
  const char* n2617 = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  const DigestVector vectors[] = {
      // RFC 2617 section 3.5.
      {"rfc2617", "testrealm@host.com", "Circle Of Life", n2617, "auth", "", "GET",
       "/dir/index.html", "0a4f113b", "", "6629fae49393a05397450978507c4ef1", "auth"},
      // RFC 7616 section 3.9.1, MD5.
      {"rfc7616", "http-auth@example.org", "Circle of Life",
       "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "auth", "md5", "GET", "/dir/index.html",
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "", "8ca523f5e9506fed4657c9700eebdbec",
       "auth"},
      // The following were computed independently with Python's hashlib.
      {"no qop", "testrealm@host.com", "Circle Of Life", n2617, "", "", "GET", "/dir/index.html",
       "0a4f113b", "", "670fd8c2df070c60b045671b8b24ff02", ""},
      {"md5-sess", "testrealm@host.com", "Circle Of Life", n2617, "auth", "md5-sess", "GET",
       "/dir/index.html", "0a4f113b", "", "8e3825c57e897f5a0dec6c2d4e5059d0", "auth"},
      {"auth-int", "testrealm@host.com", "Circle Of Life", n2617, "auth-int", "", "GET",
       "/dir/index.html", "0a4f113b", "hello", "1dd709345e0e1842c42673e4081280ee", "auth-int"},
      {"auth,auth-int", "testrealm@host.com", "Circle Of Life", n2617, "auth,auth-int", "", "GET",
       "/dir/index.html", "0a4f113b", "hello", "6629fae49393a05397450978507c4ef1", "auth"},
      {"connect", "testrealm@host.com", "Circle Of Life", n2617, "auth", "", "CONNECT",
       "10.0.0.1:8545", "0a4f113b", "", "bbc6025cb88d02f91e9a2630250e8cae", "auth"},
  };
  for (const DigestVector& v : vectors) {
    EthDigestChallenge challenge;
    challenge.realm = v.realm;
    challenge.nonce = v.nonce;
    challenge.qop = v.qop;
    challenge.algorithm = v.algorithm;
    EthDigestInput input{"Mufasa", v.password, v.method, v.uri, v.cnonce, "00000001", v.entity};
    EthDigestResult result;
    ASSERT_EQ(eth_digest_compute(challenge, input, &result), EthDigestStatus::ok) << v.name;
    EXPECT_EQ(result.response, v.response) << v.name;
    EXPECT_EQ(result.qop, v.qop_sent) << v.name;
  }
  EXPECT_EQ(eth_md5_hex("Mufasa:testrealm@host.com:Circle Of Life"),
            "939e7578ed9e3c518a452acee763bce9");
}

TEST(EthAuth, DigestRejectsUnknownAlgorithmAndQop) {
  EthDigestInput input{"u", "p", "CONNECT", "h:1", "00000000", "00000001", ""};
  EthDigestResult result;
  const std::pair<const char*, const char*> unknown_algorithms[] = {{"MD5", ""}, {"SHA-256", ""}};
  for (const auto& [algorithm, qop] : unknown_algorithms) {
    EthDigestChallenge challenge{"r", "n", qop, algorithm, "", false};
    EXPECT_EQ(eth_digest_compute(challenge, input, &result), EthDigestStatus::unknown_algorithm)
        << algorithm;
  }
  for (const char* qop : {"Auth", "auth-conf", "auth-int,auth"}) {
    EthDigestChallenge challenge{"r", "n", qop, "", "", false};
    EXPECT_EQ(eth_digest_compute(challenge, input, &result), EthDigestStatus::unknown_qop) << qop;
  }
}

TEST(EthAuth, ChallengeParsing) {
  struct Case {
    const char* value;
    EthDigestChallenge expected;
  };
  const Case cases[] = {
      {"Digest realm=\"quilltest\", nonce=\"abc\", qop=\"auth\", stale=false",
       {"quilltest", "abc", "auth", "", "", false}},
      {"Digest realm=\"r\",nonce=\"n\",qop=\"auth,auth-int\",algorithm=md5-sess,opaque=\"o\","
       "stale=true",
       {"r", "n", "auth,auth-int", "md5-sess", "o", true}},
      // An unquoted opaque is not kept; unknown names are skipped; stale must be exactly true.
      {"Digest realm=\"r\", domain=\"/x\", opaque=o1, nonce=n, stale=TRUE",
       {"r", "n", "", "", "", false}},
      {"Digest realm=\"a \\\"quoted\\\" realm\", nonce=\"n\"",
       {"a \"quoted\" realm", "n", "", "", "", false}},
      {"Digest", {"", "", "", "", "", false}},
      {"Digest realm", {"", "", "", "", "", false}},
      {"Digest realm=\"unterminated", {"unterminated", "", "", "", "", false}},
  };
  for (const Case& c : cases) {
    EthDigestChallenge got = eth_parse_digest_challenge(c.value);
    EXPECT_EQ(got.realm, c.expected.realm) << c.value;
    EXPECT_EQ(got.nonce, c.expected.nonce) << c.value;
    EXPECT_EQ(got.qop, c.expected.qop) << c.value;
    EXPECT_EQ(got.algorithm, c.expected.algorithm) << c.value;
    EXPECT_EQ(got.opaque, c.expected.opaque) << c.value;
    EXPECT_EQ(got.stale, c.expected.stale) << c.value;
  }
  EXPECT_EQ(eth_auth_scheme("Negotiate"), "Negotiate");
  EXPECT_EQ(eth_auth_scheme("Basic realm=\"x\""), "Basic");
}

TEST(EthAuth, DigestLineFields) {
  EthDigestChallenge challenge{"r", "n", "", "", "", false};
  EthDigestInput input{"u\"x", "p", "CONNECT", "h:1", "0000abcd", "", ""};
  EthDigestResult result;
  ASSERT_EQ(eth_digest_compute(challenge, input, &result), EthDigestStatus::ok);
  EXPECT_EQ(eth_digest_authorization_line(challenge, input, result),
            "Proxy-Authorization: Digest username=\"u\\\"x\", realm=\"r\", nonce=\"n\", "
            "uri=\"h:1\", response=\"" +
                result.response + "\"\r\n");
  challenge = {"r", "n", "auth", "md5", "op", false};
  input.nc = "00000001";
  ASSERT_EQ(eth_digest_compute(challenge, input, &result), EthDigestStatus::ok);
  EXPECT_EQ(eth_digest_authorization_line(challenge, input, result),
            "Proxy-Authorization: Digest username=\"u\\\"x\", realm=\"r\", nonce=\"n\", "
            "uri=\"h:1\", algorithm=md5, qop=auth, nc=00000001, cnonce=\"0000abcd\", response=\"" +
                result.response + "\", opaque=\"op\" \r\n");
}

// ---------------------------------------------------------------------------------------------
// Request bytes.

TEST(EthRequestBytes, UrlAndTargetFromUriAndKey) {
  struct Case {
    const char* uri;
    const char* key;
    const char* url;
    const char* target;
  };
  const Case cases[] = {
      {"https://h:8545/api/", "k", "https://h:8545/api/k", "/api/k"},
      {"https://h:8545/api", "k", "https://h:8545/api/k", "/api/k"},
      {"http://h", "k", "http://h/k", "/k"},
      {"http://h/v3/abc", "", "http://h/v3/abc", "/v3/abc"},
      {"http://h", "", "http://h", "/"},
      {"http://h/", "", "http://h/", "/"},
      {"http://[::1]:8545/x", "", "http://[::1]:8545/x", "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eth_request_url(c.uri, c.key), c.url) << c.uri << " + " << c.key;
    EXPECT_EQ(eth_request_target(c.url), c.target) << c.url;
  }
}

TEST(EthRequestBytes, ExactPostAndConnectBytes) {
  EthHttpContext http;
  http.uri = "https://node.example:8545/rpc/";
  http.api_key = "key1";
  EthRequest request;
  eth_make_json_request(&http, "node.example", 8545, "{\"id\":1}", &request);
  EXPECT_EQ(request.header.tag, ETH_REQUEST_TAG);
  EXPECT_EQ(request.header.context, &http);
  EXPECT_EQ(eth_request_bytes(request),
            "POST /rpc/key1 HTTP/1.1\r\n"
            "Host: node.example:8545\r\n"
            "User-Agent: quillhttp/1.0\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 8\r\n"
            "Accept: application/json\r\n"
            "Accept-Encoding: gzip, deflate\r\n"
            "\r\n"
            "{\"id\":1}");
  // No body, an extra header, another content type (the type only goes with a body), IPv6.
  request.body.clear();
  request.host = "::1";
  request.port = 443;  // the scheme's default: Host leaves it out
  request.content_type = "text/plain";
  request.extra_headers = {{"X-Trace", "7"}};
  EXPECT_EQ(eth_request_bytes(request),
            "POST /rpc/key1 HTTP/1.1\r\nHost: [::1]\r\nUser-Agent: quillhttp/1.0\r\n"
            "X-Trace: 7\r\nContent-Length: 0\r\nAccept: application/json\r\n"
            "Accept-Encoding: gzip, deflate\r\n\r\n");
  EXPECT_EQ(eth_host_header("http://h/", "h", 80), "h");
  EXPECT_EQ(eth_host_header("http://h:443/", "h", 443), "h:443");
  EXPECT_EQ(eth_host_header("https://[::1]:8443/", "::1", 8443), "[::1]:8443");
  EXPECT_EQ(eth_connect_request_bytes("h", 443, ""),
            "CONNECT h:443 HTTP/1.1\r\nUser-Agent: quillSOAP/1.0\r\n\r\n");
  EXPECT_EQ(eth_connect_request_bytes("::1", 8545, "A: b\r\n"),
            "CONNECT [::1]:8545 HTTP/1.1\r\nUser-Agent: quillSOAP/1.0\r\nA: b\r\n\r\n");
  EXPECT_EQ(eth_connect_request_bytes("h", 1, std::string(ETH_CONNECT_REQUEST_MAX, 'x')), "");
}

// ---------------------------------------------------------------------------------------------
// The tunnel against canned proxy replies.

struct ProxyCase {
  const char* name;
  std::vector<std::string> replies;
  const char* user;
  const char* password;
  const char* error;                       // "" when the tunnel must open
  std::vector<std::string> expected_sent;  // exact requests; empty = only the first is checked
};

TEST(EthProxyTunnel, CannedReplies) {
  const std::string basic_second =
      "CONNECT 10.0.0.1:8545 HTTP/1.1\r\nUser-Agent: quillSOAP/1.0\r\n"
      "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n";
  const std::string long_line(2000, 'x');
  std::string many_lines = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 200; ++i) many_lines += "X-Filler: " + std::to_string(i) + "\r\n";
  const ProxyCase cases[] = {
      {"open", {kOk}, "", "", "", {kFirstConnect}},
      {"forbidden", {kForbidden}, "user", "pass", "Conection to proxy failed 403", {kFirstConnect}},
      {"basic",
       {challenge("Basic realm=\"q\""), kOk},
       "user",
       "pass",
       "",
       {kFirstConnect, basic_second}},
      {"basic refused",
       {challenge("Basic realm=\"q\""), challenge("Basic realm=\"q\"")},
       "user",
       "pass",
       "Conection to proxy failed 407",
       {kFirstConnect, basic_second}},
      {"lower-case header names",
       {"HTTP/1.1 407 No\r\nproxy-authenticate: Basic realm=x\r\ncontent-length: 3\r\n\r\nabc",
        kOk},
       "user",
       "pass",
       "",
       {kFirstConnect, basic_second}},
      {"digest preferred over basic",
       {reply("HTTP/1.1 407 No",
              "Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: Basic realm=x\r\n"
              "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"),
        kOk},
       "user",
       "pass",
       "",
       {}},
      {"no scheme",
       {reply("HTTP/1.1 407 No", "")},
       "user",
       "pass",
       "Proxy Auth requested, but no Scheme",
       {}},
      {"no credentials",
       {challenge("Basic realm=x")},
       "",
       "",
       "Proxy Auth requested, but no username",
       {}},
      {"no password",
       {challenge("Basic realm=x")},
       "user",
       "",
       "Proxy Auth requested, but no password",
       {}},
      {"negotiate",
       {challenge("Negotiate")},
       "user",
       "pass",
       "Proxy Auth: Unsupported Scheme >Negotiate<",
       {}},
      {"scheme is case-sensitive",
       {challenge("basic realm=x")},
       "user",
       "pass",
       "Proxy Auth: Unsupported Scheme >basic<",
       {}},
      {"digest algorithm",
       {challenge("Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256")},
       "user",
       "pass",
       "Conection to proxy failed - unknown algorithm",
       {}},
      {"digest qop",
       {challenge("Digest realm=\"r\", nonce=\"n\", qop=\"auth-conf\"")},
       "user",
       "pass",
       "Conection to proxy failed - unknown qop",
       {}},
      {"line break in user",
       {challenge("Basic realm=x")},
       "us\r\ner",
       "pass",
       "Proxy user or password contains a line break",
       {}},
      {"silent close", {kCloseWithoutReply}, "", "", "Conection to proxy failed", {}},
      {"long line",
       {"HTTP/1.1 200 " + long_line + "\r\n\r\n"},
       "",
       "",
       "Proxy reply line longer than 1023 characters",
       {}},
      {"many lines",
       {many_lines + "\r\n"},
       "",
       "",
       "Proxy reply has more than 100 header lines",
       {}},
      {"huge body",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n"},
       "",
       "",
       "Proxy reply body longer than 1048576 bytes",
       {}},
      {"enormous length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 123456789012345678901234567890\r\n\r\n"},
       "",
       "",
       "Proxy reply body longer than 1048576 bytes",
       {}},
      {"bad length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n"},
       "",
       "",
       "Proxy reply has an invalid Content-Length",
       {}},
      {"short body",
       {"HTTP/1.1 407 No\r\nProxy-Authenticate: Basic x\r\nContent-Length: 50\r\n\r\nab"},
       "user",
       "pass",
       "Conection to proxy failed",
       {}},
      {"no status", {"Garbage\r\n\r\n"}, "", "", "Conection to proxy failed 0", {}},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy(c.replies);
    ASSERT_TRUE(proxy.ok());
    EthHttpContext http;
    int result = eth_open_connection(&http, kTarget.c_str(), kTargetPort, "127.0.0.1", proxy.port(),
                                     c.user, c.password);
    bool open = http.socket >= 0;
    eth_close_connection(&http);
    if (*c.error == '\0') {
      EXPECT_EQ(result, 0) << http.last_error;
      EXPECT_TRUE(open);
    } else {
      EXPECT_EQ(result, ETH_CONNECT_FAILED);
      EXPECT_FALSE(open);
      EXPECT_EQ(http.last_error, c.error);
    }
    const std::vector<std::string>& sent = proxy.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], kFirstConnect);
    if (!c.expected_sent.empty()) {
      EXPECT_EQ(sent, c.expected_sent);
    }
  }
}

// The Digest answer a proxy receives must verify with the proxy's own computation.
TEST(EthProxyTunnel, DigestAnswersVerify) {
  struct Case {
    const char* name;
    std::string challenge;
    std::string body;
    const char* qop_sent;  // "" = no qop, nc or cnonce fields
    const char* opaque;    // "" = no opaque field
    const char* algorithm;
  };
  const Case cases[] = {
      {"qop auth", "Digest realm=\"q\", nonce=\"abc\", qop=\"auth\", opaque=\"op1\"", "", "auth",
       "op1", ""},
      {"no qop, unquoted opaque", "Digest realm=\"q\", nonce=\"abc\", opaque=op1", "", "", "", ""},
      {"auth-int", "Digest realm=\"q\", nonce=\"abc\", qop=\"auth-int\"", "the 407 body",
       "auth-int", "", ""},
      {"both qops", "Digest realm=\"q\", nonce=\"abc\", qop=\"auth,auth-int\"", "", "auth", "", ""},
      {"md5-sess", "Digest realm=\"q\", nonce=\"abc\", qop=\"auth\", algorithm=md5-sess", "",
       "auth", "", "md5-sess"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy({challenge(c.challenge, c.body), kOk});
    ASSERT_TRUE(proxy.ok());
    EthHttpContext http;
    ASSERT_EQ(eth_open_connection(&http, kTarget.c_str(), kTargetPort, "127.0.0.1", proxy.port(),
                                  "Mufasa", "Circle Of Life"),
              0)
        << http.last_error;
    eth_close_connection(&http);
    const std::vector<std::string>& sent = proxy.requests();
    ASSERT_EQ(sent.size(), 2u);
    std::map<std::string, std::string> f = digest_fields(sent[1]);
    EXPECT_EQ(f["username"], "Mufasa");
    EXPECT_EQ(f["realm"], "q");
    EXPECT_EQ(f["nonce"], "abc");
    EXPECT_EQ(f["uri"], "10.0.0.1:8545");
    EXPECT_EQ(f.count("qop") ? f["qop"] : "", c.qop_sent);
    EXPECT_EQ(f.count("opaque") ? f["opaque"] : "", c.opaque);
    EXPECT_EQ(f.count("algorithm") ? f["algorithm"] : "", c.algorithm);
    EXPECT_EQ(f.count("nc") > 0, *c.qop_sent != '\0');
    EXPECT_EQ(f.count("cnonce") > 0, *c.qop_sent != '\0');
    // The proxy's side of the computation.
    std::string ha1 = eth_md5_hex("Mufasa:q:Circle Of Life");
    if (*c.algorithm) ha1 = eth_md5_hex(ha1 + ":abc:" + f["cnonce"]);
    std::string ha2 = std::string(c.qop_sent) == "auth-int"
                          ? eth_md5_hex("CONNECT:10.0.0.1:8545:" + c.body)
                          : eth_md5_hex("CONNECT:10.0.0.1:8545");
    std::string expected =
        *c.qop_sent
            ? eth_md5_hex(ha1 + ":abc:" + f["nc"] + ":" + f["cnonce"] + ":" + f["qop"] + ":" + ha2)
            : eth_md5_hex(ha1 + ":abc:" + ha2);
    EXPECT_EQ(f["response"], expected);
    if (*c.qop_sent) {
      EXPECT_EQ(f["nc"], "00000001");
      EXPECT_EQ(f["cnonce"].size(), 8u);
      EXPECT_EQ(f["cnonce"].find_first_not_of("0123456789abcdef"), std::string::npos);
    }
  }
}

TEST(EthProxyTunnel, UnreachableHostsAndProxies) {
  // A port nothing listens on: bind one, then close it.
  int port;
  {
    ScriptedServer closed({});
    port = closed.port();
  }
  EthHttpContext http;
  EXPECT_EQ(eth_open_connection(&http, "127.0.0.1", port, nullptr, 0, nullptr, nullptr),
            ETH_CONNECT_FAILED);
  EXPECT_EQ(http.last_error, "OS Error: 'Connection refused'");
  EXPECT_EQ(http.socket, -1);
  EXPECT_EQ(eth_open_connection(&http, "127.0.0.1", port, "", 0, nullptr, nullptr),
            ETH_CONNECT_FAILED);  // an empty proxy host means a direct connection
  EXPECT_EQ(eth_open_connection(&http, "10.0.0.1", 1, "127.0.0.1", port, "u", "p"),
            ETH_CONNECT_FAILED);
  EXPECT_EQ(http.last_error, "Conection to proxy failed");
  EXPECT_EQ(eth_open_connection(&http, "no-such-host.invalid", 80, nullptr, 0, nullptr, nullptr),
            ETH_CONNECT_FAILED);
  EXPECT_EQ(http.last_error, "Failed to find host address 'no-such-host.invalid'");
  EXPECT_EQ(eth_open_connection(&http, "127.0.0.1", 0, nullptr, 0, nullptr, nullptr),
            ETH_CONNECT_FAILED);
  EXPECT_EQ(eth_open_connection(&http, "", 80, nullptr, 0, nullptr, nullptr), ETH_CONNECT_FAILED);
  EXPECT_EQ(http.socket, -1);
  char byte;
  EXPECT_EQ(eth_send(&http, "x", 1), ETH_IO_FAILED);
  EXPECT_EQ(eth_receive(&http, &byte, 1), ETH_IO_FAILED);
  EXPECT_EQ(eth_open_connection(nullptr, "h", 1, nullptr, 0, nullptr, nullptr), ETH_CONNECT_FAILED);
}

// ---------------------------------------------------------------------------------------------
// Sending, receiving and the exchange on a direct connection, IPv4 and IPv6.

TEST(EthTransport, ExchangeSendsExactBytesAndReadsTheResponse) {
  const std::string body = "{\"jsonrpc\":\"2.0\",\"result\":\"0x1\",\"id\":1}";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
    ScriptedServer node({answer}, ipv6);
    if (!node.ok() && ipv6) GTEST_SKIP() << "no IPv6 loopback";
    ASSERT_TRUE(node.ok());
    const char* host = ipv6 ? "::1" : "127.0.0.1";
    EthHttpContext http;
    http.uri = std::string("http://") + (ipv6 ? "[::1]" : "127.0.0.1") + ":" +
               std::to_string(node.port()) + "/v1";
    http.api_key = "k";
    ASSERT_EQ(eth_open_connection(&http, host, node.port(), nullptr, 0, nullptr, nullptr), 0)
        << http.last_error;
    EthRequest request;
    eth_make_json_request(&http, host, 0, "{\"id\":1}", &request);
    EthResponse response;
    EXPECT_EQ(eth_exchange(&request, &response), 0) << http.last_error;
    EXPECT_EQ(response.status_code, 200);
    EXPECT_EQ(response.body, body);
    // The peer has closed: a further receive reports it.
    char byte;
    EXPECT_EQ(eth_receive(&http, &byte, 1), ETH_IO_FAILED);
    EXPECT_EQ(http.last_error, "read failed (peer shutdown)");
    eth_close_connection(&http);
    EXPECT_EQ(http.socket, -1);
    ASSERT_EQ(node.requests().size(), 1u);
    EXPECT_EQ(node.requests()[0], eth_request_bytes(request));
  }
}

// ---------------------------------------------------------------------------------------------
// Credentials never reach the log.

class EthTransportLog : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "eth_http_log_" + std::to_string(getpid());
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string read_log() {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The bytes of every hex dump in the log, concatenated (dumps split text across lines).
  static std::string dumped_bytes(const std::string& log) {
    std::string bytes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 10, std::string(10, ' ')) != 0) continue;
      for (size_t at = 10, count = 0; count < 16 && at + 3 <= line.size() && line[at + 2] == ' ' &&
                                      std::isxdigit(static_cast<unsigned char>(line[at]));
           at += 3, ++count)
        bytes += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
    }
    return bytes;
  }
  void log_to_file(EthHttpContext& http) {
    http.log.mode = 31;
    http.log.file = path_;
  }
  std::string path_;
};

TEST_F(EthTransportLog, ProxyCredentialsAreMasked) {
  struct Case {
    const char* name;
    std::string challenge;
  };
  const Case cases[] = {{"basic", "Basic realm=\"q\""},
                        {"digest", "Digest realm=\"q\", nonce=\"abc\", qop=\"auth\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    ScriptedServer proxy({challenge(c.challenge), kOk});
    ASSERT_TRUE(proxy.ok());
    EthHttpContext http;
    log_to_file(http);
    http.log.secrets[1] = "Circle Of Life";  // the password, as the connection registers it
    ASSERT_EQ(eth_open_connection(&http, kTarget.c_str(), kTargetPort, "127.0.0.1", proxy.port(),
                                  "Mufasa", "Circle Of Life"),
              0);
    eth_close_connection(&http);
    std::string log = read_log();
    std::string dumped = dumped_bytes(log);
    const std::string& second = proxy.requests().at(1);
    std::map<std::string, std::string> f = digest_fields(second);
    std::vector<std::string> secrets = {eth_base64("Mufasa:Circle Of Life"), "Circle Of Life"};
    if (f.count("response")) {
      secrets.push_back(f["response"]);
      secrets.push_back(eth_md5_hex("Mufasa:q:Circle Of Life"));  // HA1
      EXPECT_NE(log.find("Proxy Auth: Digest"), std::string::npos);
      EXPECT_NE(log.find("response: ****"), std::string::npos);
      EXPECT_NE(dumped.find("response=\"****\""), std::string::npos);
    } else {
      EXPECT_NE(log.find("Basic Auth"), std::string::npos);
      EXPECT_NE(dumped.find("Proxy-Authorization: Basic ****\r\n"), std::string::npos);
    }
    for (const std::string& secret : secrets) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
      EXPECT_EQ(dumped.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(log.find("Close connection"), std::string::npos);
  }
}

TEST_F(EthTransportLog, ApiKeyInTheUrlIsMasked) {
  ScriptedServer node({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
  ASSERT_TRUE(node.ok());
  EthHttpContext http;
  log_to_file(http);
  http.uri = "http://127.0.0.1/";
  http.api_key = "topsecretkey";
  http.log.secrets[0] = http.api_key;
  ASSERT_EQ(eth_open_connection(&http, "127.0.0.1", node.port(), nullptr, 0, nullptr, nullptr), 0);
  EthRequest request;
  eth_make_json_request(&http, "127.0.0.1", 0, "{}", &request);
  EXPECT_GT(eth_send_request(&request), 0);
  eth_close_connection(&http);
  EXPECT_NE(node.requests().at(0).find("POST /topsecretkey HTTP/1.1\r\n"), std::string::npos);
  std::string dumped = dumped_bytes(read_log());
  EXPECT_NE(dumped.find("POST /**** HTTP/1.1\r\n"), std::string::npos);
  EXPECT_EQ(dumped.find("topsecretkey"), std::string::npos);
  EXPECT_EQ(read_log().find("topsecretkey"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Real squid proxies on loopback: one asking for Basic, one for Digest.

std::string squid_script() {
  return std::string(QUILL_TEST_DATA_DIR) + "/../servers/squid.sh";
}

int free_port() {
  ScriptedServer probe({});
  return probe.port();
}

struct SquidInstance {
  std::string dir;
  int port = 0;
  bool running = false;
};

class EthSquid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access("/usr/sbin/squid", X_OK) != 0) {
      skip_reason_ = "squid is not installed";
      return;
    }
    start(&basic_, "basic");
    if (skip_reason_.empty()) start(&digest_, "digest");
  }
  static void TearDownTestSuite() {
    for (SquidInstance* instance : {&basic_, &digest_}) {
      if (instance->dir.empty()) continue;
      std::string command = squid_script() + " stop " + instance->dir;
      EXPECT_EQ(std::system(command.c_str()), 0);
      std::filesystem::remove_all(instance->dir);
      instance->running = false;
    }
  }
  static void start(SquidInstance* instance, const char* scheme) {
    char pattern[] = "/tmp/quill_squid.XXXXXX";
    if (!mkdtemp(pattern)) {
      skip_reason_ = "no temporary directory";
      return;
    }
    instance->dir = pattern;
    instance->port = free_port();
    std::string command = squid_script() + " start " + instance->dir + " " +
                          std::to_string(instance->port) + " " + scheme + " quilluser 'pa:ss w0rd'";
    int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
      skip_reason_ = "squid or its helpers are missing";
    else if (status != 0)
      start_failure_ = std::string("squid failed to start: ") + scheme;
    else
      instance->running = true;
  }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(start_failure_.empty()) << start_failure_;
  }

  // Opens a tunnel through `instance` to a loopback node and runs one exchange through it.
  static void expect_exchange_through(const SquidInstance& instance, const char* user,
                                      const char* password) {
    const std::string body = "{\"result\":\"0x2a\"}";
    ScriptedServer node({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body});
    ASSERT_TRUE(node.ok());
    EthHttpContext http;
    http.uri = "http://127.0.0.1:" + std::to_string(node.port()) + "/rpc";
    ASSERT_EQ(eth_open_connection(&http, "127.0.0.1", node.port(), "127.0.0.1", instance.port, user,
                                  password),
              0)
        << http.last_error;
    EthRequest request;
    eth_make_json_request(&http, "127.0.0.1", 0, "{\"id\":7}", &request);
    EthResponse response;
    EXPECT_EQ(eth_exchange(&request, &response), 0) << http.last_error;
    EXPECT_EQ(response.status_code, 200);
    EXPECT_EQ(response.body, body);
    eth_close_connection(&http);
    ASSERT_EQ(node.requests().size(), 1u);
    EXPECT_EQ(node.requests()[0], eth_request_bytes(request));
  }

  static std::string open_error(const SquidInstance& instance, int target_port, const char* user,
                                const char* password) {
    EthHttpContext http;
    int result = eth_open_connection(&http, "127.0.0.1", target_port, "127.0.0.1", instance.port,
                                     user, password);
    eth_close_connection(&http);
    return result == 0 ? "open" : http.last_error;
  }

  static SquidInstance basic_;
  static SquidInstance digest_;
  static std::string skip_reason_;
  static std::string start_failure_;
};

SquidInstance EthSquid::basic_;
SquidInstance EthSquid::digest_;
std::string EthSquid::skip_reason_;
std::string EthSquid::start_failure_;

TEST_F(EthSquid, BasicTunnelCarriesTheExchange) {
  expect_exchange_through(basic_, "quilluser", "pa:ss w0rd");
}

TEST_F(EthSquid, DigestTunnelCarriesTheExchange) {
  expect_exchange_through(digest_, "quilluser", "pa:ss w0rd");
}

TEST_F(EthSquid, RefusalsAndTheirMessages) {
  int unused = free_port();  // the tunnel is refused before squid would reach it
  struct Case {
    const SquidInstance* instance;
    int port;
    const char* user;
    const char* password;
    const char* error;
  };
  const Case cases[] = {
      {&basic_, unused, "quilluser", "wrong", "Conection to proxy failed 407"},
      {&digest_, unused, "quilluser", "wrong", "Conection to proxy failed 407"},
      {&basic_, unused, "nobody", "pa:ss w0rd", "Conection to proxy failed 407"},
      {&basic_, unused, "", "", "Proxy Auth requested, but no username"},
      {&digest_, unused, "quilluser", "", "Proxy Auth requested, but no password"},
      {&basic_, 9, "quilluser", "pa:ss w0rd", "Conection to proxy failed 403"},
      {&digest_, 9, "", "", "Conection to proxy failed 403"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_error(*c.instance, c.port, c.user, c.password), c.error)
        << (c.instance == &basic_ ? "basic " : "digest ") << c.port << " " << c.user;
}

}  // namespace
