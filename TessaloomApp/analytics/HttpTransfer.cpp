/*
 * Runs one HTTP request through libcurl on a thread of its own and hands the response back to the
 * awaiting task. httpTransfer picks up the task's stop token and starts the thread; perform checks
 * the request, sets up curl, drives the transfer and turns curl's result into a response or an
 * exception. TransferState links perform to the curl callbacks, which run on the same thread
 * inside curl_multi_perform. The multi interface is used for a single transfer because its wait
 * can be woken from another thread, which is how a stop takes effect at once.
 */
#include "TessaloomApp/analytics/HttpTransfer.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <mutex>
#include <stop_token>
#include <utility>

#include "platform/exec/Cancellation.h"

namespace tessaloom::analytics {

namespace {

using Kind = HttpTransferError::Kind;

// The longest a transfer thread sleeps without looking at its stop token; a stop also wakes
// it at once.
constexpr int kPollMilliseconds = 1000;

// Transfers run on separate threads, so several may get here first together; call_once lets one
// initialise curl while the others wait.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

struct MultiHandle {
  CURLM* handle = curl_multi_init();
  ~MultiHandle() {
    if (handle) curl_multi_cleanup(handle);
  }
};

// Keeps the easy handle in the multi handle for one scope.
struct Attachment {
  // Must be destroyed before both handles are cleaned up, so perform declares it after them.
  CURLM* multi;
  CURL* easy;
  ~Attachment() { curl_multi_remove_handle(multi, easy); }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool append(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so the old pointer is kept for
    // the destructor to free. curl copies the line, so a temporary string may be passed.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// What the callbacks of one transfer share with it.
struct TransferState {
  std::string body;
  size_t limit = 0;
  bool tooLarge = false;
  std::stop_token stop;
};

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
  auto* state = static_cast<TransferState*>(context);
  const size_t bytes = size * count;
  // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 1048576
  // and 1048000 bytes held, 576 more are accepted and a chunk of 577 is refused whole.
  if (bytes > state->limit - state->body.size()) {
    state->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  state->body.append(data, bytes);
  return bytes;
}

// Called by curl during the transfer; a non-zero result ends it with CURLE_ABORTED_BY_CALLBACK,
// which perform reports as Cancelled.
int checkStop(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TransferState*>(context)->stop.stop_requested() ? 1 : 0;
}

// "GET" passes; "get", "M-SEARCH" and the empty string do not.
bool isMethod(const std::string& method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Spaces, colons and line breaks are outside the accepted set, so a name cannot end early or start
// another header.
bool isHeaderName(const std::string& name) {
  static constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTokenPunctuation.find(c) != std::string_view::npos;
  });
}

// The explicit length of 3 makes the NUL part of the search set. A NUL has to be refused too,
// because curl gets these texts as C strings and would cut them off there.
bool hasLineBreak(const std::string& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

void require(bool condition, Kind kind, const char* message) {
  if (!condition) throw HttpTransferError(kind, message);
}

// The first option curl refuses ends the setup with an exception, so no request goes out with,
// say, the certificate checks left unset.
void set(CURLcode code) { require(code == CURLE_OK, Kind::failed, "The HTTP transfer could not be set up."); }

HttpResponse perform(const HttpRequest& request, const std::stop_token& stop) {
  require(isMethod(request.method), Kind::invalidRequest, "The HTTP method is not a plain upper-case token.");
  require(!request.url.empty() && !hasLineBreak(request.url), Kind::invalidRequest, "The URL is not usable.");
  for (const auto& [name, value] : request.headers) {
    require(isHeaderName(name) && !hasLineBreak(value), Kind::invalidRequest, "A request header is not sendable.");
  }
  initialiseCurlOnce();

  EasyHandle easy;
  MultiHandle multi;
  require(easy.handle && multi.handle, Kind::failed, "The HTTP transfer could not be set up.");
  CURL* const handle = easy.handle;

  TransferState state;
  // Checked twice: curl compares an announced length with it, and receiveBody counts the bytes
  // that really arrive.
  state.limit = request.maxResponseBytes;
  state.stop = stop;
  char errorText[CURL_ERROR_SIZE] = {};

  set(curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  // An empty proxy turns proxies off, those the environment names included.
  set(curl_easy_setopt(handle, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
  set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count())));
  set(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBytes)));
  set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody));
  set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state));
  set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkStop));
  set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state));
  set(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText));

  // A GET or HEAD with a body falls through to the last branch, which sends the body and names the
  // method explicitly.
  if (request.method == "GET" && request.body.empty()) {
    set(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
  } else if (request.method == "HEAD" && request.body.empty()) {
    set(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L));
  } else {
    // curl does not copy POSTFIELDS, so request.body must stay unchanged until the transfer ends.
    // The explicit size allows NUL bytes in the body and gives an empty POST a length of 0.
    if (!request.body.empty() || request.method == "POST") {
      set(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
      set(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data()));
    }
    // Setting POSTFIELDS makes curl use POST; without this line a PUT with a body would go out as
    // POST.
    if (request.method != "POST") set(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  }

  HeaderList headers;
  bool namesExpect = false;
  for (const auto& [name, value] : request.headers) {
    // curl sends "name;" as a header with an empty value.
    require(headers.append(value.empty() ? name + ";" : name + ": " + value), Kind::failed,
            "The HTTP transfer could not be set up.");
    // The comparison ignores case, so a caller's "expect" also keeps the line below from being
    // added.
    namesExpect = namesExpect || curl_strequal(name.c_str(), "Expect");
  }
  // No "Expect: 100-continue" before a larger body: the body goes at once.
  if (!namesExpect) require(headers.append("Expect:"), Kind::failed, "The HTTP transfer could not be set up.");
  set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list));

  require(curl_multi_add_handle(multi.handle, handle) == CURLM_OK, Kind::failed,
          "The HTTP transfer could not be set up.");
  Attachment attachment{multi.handle, handle};
  // Reaches 0 when the transfer has ended, well or badly; the result is read from the message
  // queue afterwards.
  int running = 1;
  {
    // A stop wakes the wait below at once.
    std::stop_callback wake(stop, [multi = multi.handle] { curl_multi_wakeup(multi); });
    while (true) {
      require(curl_multi_perform(multi.handle, &running) == CURLM_OK, Kind::failed, "The HTTP transfer failed.");
      // A transfer that has already ended leaves with running at 0, so its result counts even if a
      // stop arrives at the same moment.
      if (running == 0 || stop.stop_requested()) break;
      require(curl_multi_poll(multi.handle, nullptr, 0, kPollMilliseconds, nullptr) == CURLM_OK, Kind::failed,
              "The HTTP transfer failed.");
    }
  }
  // The loop leaves a transfer running only on a stop.
  if (running != 0) throw exec::Cancelled();

  // Stands if curl queued no final message, so that case ends as a failure and not as a success.
  CURLcode result = CURLE_RECV_ERROR;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.handle, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
  }
  switch (result) {
    case CURLE_OK: break;
    case CURLE_ABORTED_BY_CALLBACK:
      if (stop.stop_requested()) throw exec::Cancelled();
      throw HttpTransferError(Kind::failed, "The HTTP transfer was aborted.");
    // Raised by curl's own size check, whereas the write error below comes from receiveBody
    // refusing a chunk.
    case CURLE_FILESIZE_EXCEEDED:
      throw HttpTransferError(Kind::responseTooLarge, "The response was larger than allowed.");
    case CURLE_WRITE_ERROR:
      if (state.tooLarge) throw HttpTransferError(Kind::responseTooLarge, "The response was larger than allowed.");
      throw HttpTransferError(Kind::failed, "The response could not be kept.");
    case CURLE_OPERATION_TIMEDOUT: throw HttpTransferError(Kind::timedOut, "The request timed out.");
    // A scheme other than http and https ends here, because CURLOPT_PROTOCOLS_STR allows only
    // those two.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: throw HttpTransferError(Kind::invalidRequest, "The URL is not an http or https URL.");
    default: {
      // The buffer starts zeroed, so an empty first character means curl wrote no detail and its
      // general text for the code is used.
      std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
      throw HttpTransferError(Kind::failed, "The HTTP transfer failed: " + detail);
    }
  }

  HttpResponse response;
  set(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status));
  response.body = std::move(state.body);
  return response;
}

}  // namespace

exec::Task<HttpResponse> httpTransfer(HttpRequest request) {
  const std::stop_token stop = co_await exec::currentStopToken();
  // A task that is already stopped starts no thread.
  if (stop.stop_requested()) throw exec::Cancelled();
  auto transfer = [&request](std::stop_token token) {
    // The thread ends with the transfer, so OpenSSL's state for it is freed here, before
    // the result is handed back, and not left to the thread's exit.
    struct ThreadStop {
      ~ThreadStop() { OPENSSL_thread_stop(); }
    } threadStop;
    return perform(request, token);
  };
  co_return co_await exec::onDedicatedThread(transfer);
}

}  // namespace tessaloom::analytics
