/*
 * Runs HTTP transfers against a server on the loopback interface and checks both what arrived
 * there and what the caller got back. The fixture owns the server and a manual executor, so a
 * transfer moves on while a test drives that executor. A test scripts the answer for a path first,
 * then runs the transfer, then looks at the requests the server recorded. The cancellation test
 * spawns its tasks itself instead of using the fixture's helper, because it has to act while a
 * transfer is still in flight.
 */
#include "TessaloomApp/analytics/HttpTransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/exec/Cancellation.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/LoopbackHttpServer.h"
#include "test-support/ScopedEnv.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::analytics {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

// Bounds the wait for a transfer to end. It is far above the 300ms timeout set by one row below,
// so in that row the request's own timeout strikes first.
constexpr auto kLimit = 20s;

class HttpTransferTest : public ::testing::Test {
 protected:
  exec::Result<HttpResponse> transfer(HttpRequest request) {
    return testing::runToEndWithin(executor, httpTransfer(std::move(request)), kLimit);
  }

  // The target is appended directly to the origin, so it has to begin with a slash. The other
  // fields keep their defaults, and a test changes just those it examines.
  HttpRequest get(const std::string& target) {
    HttpRequest request;
    request.url = server.origin() + target;
    return request;
  }

  LoopbackHttpServer server;
  exec::ManualExecutor executor;
};

TEST_F(HttpTransferTest, SendsTheRequestAsGivenAndAnswersWithStatusAndBody) {
  server.script("/feed", {201, {{"Content-Type", "text/plain"}}, "made", false});
  HttpRequest request = get("/feed");
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", "Tessaloom"}, {"X-Empty", ""}};
  request.body = std::string(3000, 'x');  // large enough that a client might otherwise wait for "100 Continue"

  const exec::Result<HttpResponse> result = transfer(request);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().status, 201);
  EXPECT_EQ(result.value().body, "made");

  ASSERT_EQ(server.requests().size(), 1u);
  const LoopbackHttpServer::Request received = server.requests()[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.target, "/feed");
  EXPECT_EQ(received.header("Content-Type"), "application/json");
  EXPECT_EQ(received.header("User-Agent"), "Tessaloom");
  // An empty value has to arrive as a header that is present with empty text, which is not the
  // same as nullopt, the answer for a header that was not received.
  EXPECT_EQ(received.header("X-Empty"), "");
  EXPECT_EQ(received.header("Expect"), std::nullopt);
  // The request named no such header, so finding one would mean the client had added it.
  EXPECT_EQ(received.header("Cookie"), std::nullopt);
  EXPECT_EQ(received.body, request.body);
}

TEST_F(HttpTransferTest, ARedirectComesBackAsItIs) {
  server.script("/old", {302, {{"Location", "/new"}, {"Set-Cookie", "a=1"}}, "moved", false});
  // This answer exists to expose a client that follows the redirect: the result would then be 200
  // with "followed", and the server would have recorded two requests.
  server.script("/new", {200, {}, "followed", false});

  const exec::Result<HttpResponse> result = transfer(get("/old"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().status, 302);
  EXPECT_EQ(result.value().body, "moved");
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTransferTest, ProxiesNamedByTheEnvironmentAreNotUsed) {
  LoopbackHttpServer proxy;
  testing::ScopedEnv httpProxy("http_proxy", proxy.origin().c_str());
  testing::ScopedEnv allProxy("ALL_PROXY", proxy.origin().c_str());
  // A no_proxy inherited from the surrounding shell could exempt the loopback address, and the
  // test would then pass even with proxies in use.
  testing::ScopedEnv noProxy("no_proxy", nullptr);
  server.script("/direct", {200, {}, "direct", false});

  const exec::Result<HttpResponse> result = transfer(get("/direct"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().body, "direct");
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(HttpTransferTest, EachFailureEndsTheTaskWithItsKind) {
  using Kind = HttpTransferError::Kind;
  server.script("/large", {200, {}, std::string(2048, 'b'), false});
  server.script("/held", {200, {}, "late", true});
  struct Row {
    const char* name;
    std::function<void(HttpRequest&)> change;
    Kind kind;
  };
  const std::vector<Row> rows = {
      {"a body past the cap",
       [](HttpRequest& r) {
         // The request starts out at the server's root, so this gives "/large", whose 2048-byte
         // body is twice the cap set on the next line.
         r.url += "large";
         r.maxResponseBytes = 1024;
       },
       Kind::responseTooLarge},
      {"an answer slower than the timeout",
       [](HttpRequest& r) {
         r.url += "held";
         r.timeout = 300ms;
       },
       Kind::timedOut},
      {"another protocol", [](HttpRequest& r) { r.url = "file:///etc/hostname"; }, Kind::invalidRequest},
      {"a header value with a line break",
       [](HttpRequest& r) {
         r.headers = {{"X-A", "1\r\nX-B: 2"}};
       },
       Kind::invalidRequest},
      {"a header name with a colon",
       [](HttpRequest& r) {
         r.headers = {{"X-A:", "1"}};
       },
       Kind::invalidRequest},
      {"a method that is not a token", [](HttpRequest& r) { r.method = "GET /x"; }, Kind::invalidRequest},
      {"nobody listening", [](HttpRequest& r) { r.url = "http://127.0.0.1:1/"; }, Kind::failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HttpRequest request = get("/");
    row.change(request);
    const exec::Result<HttpResponse> result = transfer(request);
    ASSERT_FALSE(result.ok());
    try {
      // The error is carried as an exception pointer, so it has to be rethrown to learn its type.
      // The catch-all turns a foreign type into a failure of this row and lets the remaining rows
      // run.
      std::rethrow_exception(result.error());
    } catch (const HttpTransferError& error) {
      EXPECT_EQ(error.kind(), row.kind) << error.what();
    } catch (...) {
      ADD_FAILURE() << "not a transfer error";
    }
  }
  // Released after the loop and not earlier, so that the held answer cannot arrive before the
  // 300ms timeout has struck.
  server.releaseHeld();
}

TEST_F(HttpTransferTest, AStopAbortsTheTransferOnTheNetwork) {
  server.script("/held", {200, {}, "late", true});
  std::stop_source stop;
  std::optional<exec::Result<HttpResponse>> result;
  exec::spawn(executor, httpTransfer(get("/held")), stop.get_token(),
              [&](exec::Result<HttpResponse> end) { result.emplace(std::move(end)); });
  executor.runUntilIdle();
  // Proves that the request has reached the server, so the stop below hits a transfer on the
  // network and not a task still waiting to start.
  ASSERT_TRUE(server.waitForHeld(1));

  stop.request_stop();
  ASSERT_TRUE(executor.runUntil([&] { return result.has_value(); }, kLimit));
  EXPECT_TRUE(exec::isCancellation(result->error()));
  // The client closed its connection instead of waiting for the answer.
  EXPECT_TRUE(server.waitForAbandoned(1));

  // A task stopped before it starts makes no request at all.
  std::stop_source early;
  early.request_stop();
  // Cleared so that a value seen after the second spawn can only come from the second task.
  result.reset();
  exec::spawn(executor, httpTransfer(get("/held")), early.get_token(),
              [&](exec::Result<HttpResponse> end) { result.emplace(std::move(end)); });
  executor.runUntilIdle();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(exec::isCancellation(result->error()));
  // The one request is the held one from the first half; the task stopped early added none.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace tessaloom::analytics
