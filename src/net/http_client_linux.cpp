// The HTTP client on libcurl's multi interface. One driver per io_context
// (an Asio service) owns the multi handle and runs every curl call on its own
// strand: curl's socket callback becomes waits on Asio descriptors, its timer
// callback an Asio timer, so no thread is made per request. A transfer's
// state is shared between the driver (which fills it from curl's callbacks)
// and the awaiting task (which takes headers and body pieces from it); a
// concurrent channel wakes the task. A body the task does not keep up with is
// paused in curl after 1 MiB, so streams and downloads hold bounded memory.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/exception_text.h"
#include "base/fd.h"
#include "base/guarded.h"
#include "base/hex.h"
#include "base/text.h"
#include "base/use_nothrow.h"
#include "log/logger.h"
#include "net/http_client.h"

extern "C" const char tulv_ca_bundle_pem[];
extern "C" const std::size_t tulv_ca_bundle_pem_size;

namespace tulv::net {
namespace {

constexpr std::size_t kPauseAbove = 1 << 20;
constexpr std::string_view kUnansweredText = "网络请求失败：连接在应答前关闭，请求未重发。";
constexpr std::size_t kResumeBelow = 256 << 10;
// curl reads the socket once per readiness, into a buffer of this size (16
// KiB by default): a fast peer then fills the socket far quicker than small
// reads drain it, and a 2 MiB video segment took hundreds of wake-ups.
constexpr long kReadPiece = 256 << 10;

using Notifier = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Which open file a descriptor number names now; a closed number names none.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

FileId file_id(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

// Connections are opened close-on-exec: a restart execs a new program, which
// must not inherit them (curl's own open does not ask for it).
curl_socket_t open_close_on_exec(void*, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a transfer ends with when one of its callbacks threw; the log has the
// exception's text.
TransportFailure callback_failure(const std::string& url) {
    TransportFailure f;
    f.text = "网络请求失败：程序内部出错，请求已中止。";
    f.url = url;
    return f;
}

// Call only inside a catch block: logs the exception being handled.
void log_callback_failure(std::string_view callback) noexcept {
    try {
        log::log_process_event(log::LogLevel::error, "http_callback_failed",
                               {{"callback", std::string(callback)}, {"error", current_exception_text()}});
    } catch (...) {
        // Logging itself failed (no memory): the transfer's failure still tells.
    }
}

class Driver;

// What the driver hands to the reader of a transfer, under the transfer's lock.
struct Answer {
    std::uint16_t status = 0;
    std::string version;
    Headers headers;
    bool headers_ready = false;
    std::deque<std::string> chunks;
    std::size_t buffered = 0;
    bool paused = false;
    // A whole-body read: the pieces go straight into `gathered` instead of
    // `chunks`, nothing is paused and the reader is woken once, at the end.
    // That spares a copy and a hand-over to the reader per piece.
    bool gathering = false;
    std::size_t gather_limit = 0;
    std::optional<std::size_t> gather_expected;
    std::string gathered;
    bool overflowed = false;
    bool done = false;
    std::optional<TransportFailure> failure;
};

// One request in flight. Fields beside the answer belong to the driver's strand.
struct Transfer : std::enable_shared_from_this<Transfer> {
    Transfer(Executor waiter, std::string url) : notify(waiter, 1), url(std::move(url)) {}

    Driver* driver = nullptr;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    std::string body;
    BodySource upload;
    // The bytes of a streamed body still to go, when its length is known.
    std::optional<std::uint64_t> upload_left;
    // The pinned certificate's fingerprint; lives as long as the handle.
    std::string pin;
    char errbuf[CURL_ERROR_SIZE] = {};
    Notifier notify;
    std::string url;
    bool follow_redirects = true;
    long block_status = 0;
    std::string block_version;
    Headers block_headers;
    bool final_seen = false;
    bool in_multi = false;
    // Whether curl may send the request a second time (see on_send).
    bool repeatable = true;
    bool sent = false;
    bool answered = false;
    bool resend_refused = false;
    // Set when one of the transfer's callbacks threw: curl was told to stop,
    // and this, not curl's own text, is what the request reports.
    bool callback_threw = false;
    // The wait for each piece of the body; stopped while the reader is behind.
    std::chrono::milliseconds read_limit{0};
    std::optional<asio::steady_timer> read_timer;

    Guarded<Answer> answer;

    // The headers of the last block become the answer's.
    void settle_headers(Answer& held) const {
        held.status = static_cast<std::uint16_t>(block_status);
        held.version = block_version;
        held.headers = block_headers;
        held.headers_ready = true;
    }

    void wake() { notify.try_send(boost::system::error_code{}); }
};

TransportFailure classify(CURLcode code, CURL* easy, const char* errbuf, const std::string& url) {
    TransportFailure f;
    f.url = url;
    curl_off_t connect_time = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
    std::string detail = (errbuf && *errbuf) ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            f.kind = TransportError::connect;
            f.text = "无法连接服务器：";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            f.timed_out = true;
            // A time limit that ran out before the connection stood is a
            // connect failure as well.
            f.kind = connect_time == 0 ? TransportError::connect : TransportError::timeout;
            f.text = "请求超时：";
            break;
        case CURLE_SEND_ERROR:
        case CURLE_SEND_FAIL_REWIND:
        case CURLE_READ_ERROR:
            f.kind = TransportError::send;
            f.text = "发送请求失败：";
            break;
        default:
            f.kind = TransportError::other;
            f.text = "网络请求失败：";
            break;
    }
    f.text += scrub_url(std::move(detail), url);
    return f;
}

TransportFailure cancelled_failure(const std::string& url) {
    TransportFailure f;
    f.cancelled = true;
    f.text = "请求已取消。";
    f.url = url;
    return f;
}

TransportFailure unanswered_failure(const std::string& url) {
    TransportFailure f;
    f.text = std::string(kUnansweredText);
    f.url = url;
    return f;
}

// The per-io_context driver.
class Driver final : public asio::execution_context::service {
public:
    using key_type = Driver;
    static inline asio::execution_context::id id;

    explicit Driver(asio::execution_context& context) : asio::execution_context::service(context) {
        global_init();
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Driver::on_socket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Driver::on_timer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    }

    ~Driver() override { release_all(); }

    // Runs before any service of the context is destroyed: the strand and the
    // timer belong to services made after this one, so they go now.
    void shutdown() override {
        release_all();
        m_timer.reset();
        m_strand.reset();
    }

    // The strand is made from the first executor seen; every executor of one
    // io_context reaches the same context, so any of them serves.
    void bind(const Executor& executor) {
        std::lock_guard lock(m_bind_mutex);
        if (!m_strand) {
            m_strand.emplace(asio::make_strand(executor));
            m_timer.emplace(*m_strand);
        }
    }

    // (Re)starts the read limit of a transfer; on the strand.
    void arm_read(Transfer& t) {
        if (t.read_limit.count() <= 0 || !t.in_multi) return;
        if (!t.read_timer) t.read_timer.emplace(*m_strand);
        t.read_timer->expires_after(t.read_limit);
        t.read_timer->async_wait([this, weak = t.weak_from_this()](boost::system::error_code ec) {
            auto transfer = weak.lock();
            if (ec || !transfer || !transfer->in_multi) return;
            TransportFailure f;
            f.kind = TransportError::timeout;
            f.timed_out = true;
            f.text = "请求超时：等待响应数据超过时限。";
            f.url = transfer->url;
            finish(transfer, std::move(f));
        });
    }

    void disarm_read(Transfer& t) {
        if (t.read_timer) t.read_timer->cancel();
    }

    void add(std::shared_ptr<Transfer> transfer) {
        asio::post(*m_strand, [this, transfer = std::move(transfer)] {
            if (!m_multi) return;
            transfer->driver = this;
            m_transfers[transfer->easy.get()] = transfer;
            transfer->in_multi = true;
            arm_read(*transfer);
            const auto code = curl_multi_add_handle(m_multi, transfer->easy.get());
            if (code != CURLM_OK) {
                TransportFailure f;
                f.text = std::string("网络请求失败：") + curl_multi_strerror(code);
                f.url = transfer->url;
                finish(transfer, f);
            }
        });
    }

    // Ends a transfer that nobody waits for any more.
    void remove(std::shared_ptr<Transfer> transfer) {
        asio::post(*m_strand, [this, transfer = std::move(transfer)] {
            if (transfer->in_multi) finish(transfer, cancelled_failure(transfer->url));
        });
    }

    void resume(std::shared_ptr<Transfer> transfer) {
        asio::post(*m_strand, [this, transfer = std::move(transfer)] {
            if (!transfer->in_multi) return;
            {
                auto held = transfer->answer.lock_ignoring_poison();
                if (!held->paused) return;
                held->paused = false;
            }
            arm_read(*transfer);
            curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
        });
    }

    static int on_close_socket(void* clientp, curl_socket_t fd) {
        auto* self = static_cast<Driver*>(clientp);
        self->forget(fd);
        return ::close(fd);
    }

private:
    // Asio waits on a copy of curl's descriptor, which the watch owns and
    // closes. curl closes some sockets without a word to the close callback
    // (the connecting socket of a transfer removed mid-connect) and only
    // then says it is done with them; by then another thread may have been
    // handed the same number, and taking that number off the reactor would
    // silence its socket. `file` tells a number handed out again from the
    // one watched.
    struct Watch {
        Watch(const asio::strand<Executor>& strand, int copy, FileId file) : descriptor(strand, copy), file(file) {}
        asio::posix::stream_descriptor descriptor;
        FileId file;
        int what = 0;
        bool reading = false;
        bool writing = false;
    };

    static std::shared_ptr<Watch> make_watch(const asio::strand<Executor>& strand, int fd, FileId file) {
        UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!copy) throw std::system_error(errno, std::generic_category(), "dup");
        auto made = std::make_shared<Watch>(strand, copy.get(), file);
        copy.release();
        return made;
    }

    // An exception must not unwind through curl's C frames (the process
    // would end): a socket that cannot be watched fails its own transfer,
    // ended from the strand since curl may not be re-entered from here.
    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void*) noexcept {
        auto* self = static_cast<Driver*>(userp);
        try {
            if (what == CURL_POLL_REMOVE) {
                self->forget(fd);
            } else {
                self->watch(fd, what);
            }
        } catch (...) {
            log_callback_failure("socket");
            self->fail_later(easy);
        }
        return 0;
    }

    void fail_later(CURL* easy) noexcept {
        try {
            const auto it = m_transfers.find(easy);
            if (it == m_transfers.end()) return;
            it->second->callback_threw = true;
            asio::post(*m_strand, [this, transfer = it->second] {
                if (transfer->in_multi) finish(transfer, callback_failure(transfer->url));
            });
        } catch (...) {
            // No memory even for the hand-over: curl's own time limit ends it.
        }
    }

    static int on_timer(CURLM*, long timeout_ms, void* userp) noexcept {
        try {
            return static_cast<Driver*>(userp)->set_timer(timeout_ms);
        } catch (...) {
            log_callback_failure("timer");
            return -1;
        }
    }

    int set_timer(long timeout_ms) {
        if (!m_timer) return 0;
        if (timeout_ms < 0) {
            m_timer->cancel();
            return 0;
        }
        m_timer->expires_after(std::chrono::milliseconds(timeout_ms));
        m_timer->async_wait([self = this](boost::system::error_code ec) {
            if (ec || !self->m_multi) return;
            int running = 0;
            curl_multi_socket_action(self->m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
            self->collect();
        });
        return 0;
    }

    void watch(curl_socket_t fd, int what) {
        const FileId file = file_id(fd);
        auto it = m_watches.find(fd);
        if (it != m_watches.end() && it->second->file != file) {
            close_watch(*it->second);
            m_watches.erase(it);
            it = m_watches.end();
        }
        // Made before it is stored: a watch that cannot be made leaves no
        // empty entry behind.
        if (it == m_watches.end()) it = m_watches.emplace(fd, make_watch(*m_strand, fd, file)).first;
        it->second->what = what;
        arm(fd, it->second);
    }

    void arm(curl_socket_t fd, const std::shared_ptr<Watch>& w) {
        if ((w->what & CURL_POLL_IN) && !w->reading) {
            w->reading = true;
            w->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                     [this, fd, w](boost::system::error_code ec) { on_ready(fd, w, ec, true); });
        }
        if ((w->what & CURL_POLL_OUT) && !w->writing) {
            w->writing = true;
            w->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                     [this, fd, w](boost::system::error_code ec) { on_ready(fd, w, ec, false); });
        }
    }

    void on_ready(curl_socket_t fd, const std::shared_ptr<Watch>& w, boost::system::error_code ec, bool read) {
        (read ? w->reading : w->writing) = false;
        if (ec || !m_multi) return;
        const auto it = m_watches.find(fd);
        if (it == m_watches.end() || it->second != w) return;
        int running = 0;
        curl_multi_socket_action(m_multi, fd, read ? CURL_CSELECT_IN : CURL_CSELECT_OUT, &running);
        collect();
        const auto again = m_watches.find(fd);
        if (again != m_watches.end() && again->second == w) arm(fd, w);
    }

    // Stops watching a socket that curl closes or gives up. Only the watch's
    // own copy closes: curl's descriptor stays curl's.
    void forget(curl_socket_t fd) {
        const auto it = m_watches.find(fd);
        if (it == m_watches.end()) return;
        close_watch(*it->second);
        m_watches.erase(it);
    }

    // Its waits end with operation_aborted; handlers still holding the watch
    // find it gone from `m_watches`.
    static void close_watch(Watch& w) {
        boost::system::error_code ignored;
        w.descriptor.close(ignored);
    }

    void collect() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            const auto it = m_transfers.find(msg->easy_handle);
            if (it == m_transfers.end()) continue;
            auto transfer = it->second;
            const CURLcode code = msg->data.result;
            if (transfer->callback_threw) {
                finish(transfer, callback_failure(transfer->url));
            } else if (code == CURLE_OK) {
                finish(transfer, std::nullopt);
            } else if (transfer->resend_refused) {
                finish(transfer, unanswered_failure(transfer->url));
            } else {
                finish(transfer, classify(code, transfer->easy.get(), transfer->errbuf, transfer->url));
            }
        }
    }

    void finish(const std::shared_ptr<Transfer>& transfer, std::optional<TransportFailure> failure) {
        // The timer goes with the transfer's time on the driver: a reply kept
        // past the io_context must not hold it.
        transfer->read_timer.reset();
        if (transfer->in_multi) {
            transfer->in_multi = false;
            curl_multi_remove_handle(m_multi, transfer->easy.get());
        }
        m_transfers.erase(transfer->easy.get());
        {
            auto held = transfer->answer.lock_ignoring_poison();
            held->done = true;
            if (failure)
                held->failure = std::move(failure);
            else if (!held->headers_ready)
                transfer->settle_headers(*held);
        }
        transfer->wake();
    }

    void release_all() {
        for (auto& [fd, w] : m_watches) close_watch(*w);
        m_watches.clear();
        if (!m_multi) return;
        for (auto& [easy, transfer] : m_transfers) {
            transfer->read_timer.reset();
            curl_multi_remove_handle(m_multi, easy);
            transfer->in_multi = false;
            {
                auto held = transfer->answer.lock_ignoring_poison();
                held->done = true;
                if (!held->failure) held->failure = cancelled_failure(transfer->url);
            }
        }
        m_transfers.clear();
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
        m_timer.reset();
    }

    CURLM* m_multi = nullptr;
    // Serialises the binds, so only the first one makes the strand and the timer.
    std::mutex m_bind_mutex;
    std::optional<asio::strand<Executor>> m_strand;
    std::optional<asio::steady_timer> m_timer;
    std::map<curl_socket_t, std::shared_ptr<Watch>> m_watches;
    std::map<CURL*, std::shared_ptr<Transfer>> m_transfers;
};

std::size_t take_header(Transfer* t, char* data, std::size_t n) {
    if (t->final_seen) return n;  // trailers
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t->answered = true;
        t->block_headers.clear();
        t->block_version = std::string(line.substr(0, line.find(' ')));
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &t->block_status);
        if (t->block_status == 0) {
            const auto sp = line.find(' ');
            if (sp != std::string_view::npos) t->block_status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        }
        return n;
    }
    if (line.empty()) {
        const long s = t->block_status;
        const bool informational = s >= 100 && s < 200;
        const bool followed = t->follow_redirects && (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) &&
                              find_header(t->block_headers, "location") != nullptr;
        if (informational || followed) return n;
        t->final_seen = true;
        t->settle_headers(*t->answer.lock_ignoring_poison());
        t->wake();
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->block_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

// Adds a piece to a whole-body read, with the transfer's lock held; false
// once the body is over its limit (what fits is kept, for a cut read).
bool gather_piece(Answer& answer, const char* data, std::size_t n) {
    if (answer.overflowed) return false;
    const std::size_t room = answer.gather_limit - answer.gathered.size();
    if (n > room) {
        answer.gathered.append(data, room);
        answer.overflowed = true;
        return false;
    }
    // Room for the announced length is made with the first bytes, so a
    // reply that never sends a body (HEAD) takes none.
    if (answer.gathered.empty() && answer.gather_expected)
        answer.gathered.reserve(std::min(*answer.gather_expected, answer.gather_limit));
    answer.gathered.append(data, n);
    return true;
}

std::size_t take_body(Transfer* t, char* data, std::size_t n) {
    bool gathered = false;
    {
        auto held = t->answer.lock_ignoring_poison();
        if (held->gathering) {
            // A short count makes curl end the transfer: the rest is unread.
            if (!gather_piece(*held, data, n)) return 0;
            gathered = true;
        } else if (held->buffered >= kPauseAbove) {
            held->paused = true;
            t->driver->disarm_read(*t);
            return CURL_WRITEFUNC_PAUSE;
        } else {
            if (!held->headers_ready) {
                t->settle_headers(*held);
                t->final_seen = true;
            }
            held->chunks.emplace_back(data, n);
            held->buffered += n;
        }
    }
    t->driver->arm_read(*t);
    if (!gathered) t->wake();
    return n;
}

// Runs before every send of the request, the first one included. curl sends
// a request again by itself when a kept-alive connection it reused closes
// with no answer at all (the server may have closed it idle just as the
// request left): the second send with no status line since the first is that
// resend. It goes ahead only for a request that is safe to repeat; a redirect
// that curl follows comes after an answer and is not a resend.
int check_send(Transfer* t) {
    if (t->sent && !t->answered && !t->repeatable) {
        t->resend_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    t->sent = true;
    t->answered = false;
    return CURL_PREREQFUNC_OK;
}

// The read limit waits for the answer, not for the body: it is stopped
// while the body goes out and starts again after its last byte.
std::size_t give_upload(Transfer* t, char* buffer, std::size_t capacity) {
    auto written = t->upload(buffer, capacity);
    if (!written) return CURL_READFUNC_ABORT;
    if (t->upload_left) *t->upload_left -= std::min<std::uint64_t>(*t->upload_left, *written);
    const bool body_done = *written == 0 || (t->upload_left && *t->upload_left == 0);
    if (body_done)
        t->driver->arm_read(*t);
    else
        t->driver->disarm_read(*t);
    return *written;
}

std::string der_sha256_hex(X509* cert) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool ok = EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) return {};
    return hex::lower(digest, size);
}

// Replaces OpenSSL's chain check: the leaf is accepted when its digest is
// the pinned one, and everything else (no leaf, a failed digest, another
// certificate) ends the handshake before any request byte is sent.
int verify_pinned_cert(X509_STORE_CTX* store, void* pin) {
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    const auto& expected = *static_cast<const std::string*>(pin);
    if (leaf && !expected.empty() && der_sha256_hex(leaf) == expected) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

CURLcode install_pin(CURL*, void* ssl_ctx, void* pin) noexcept {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &verify_pinned_cert, pin);
    return CURLE_OK;
}

// Runs a transfer's callback for curl. An exception must not unwind through
// curl's C frames (the process would end): it is logged, and curl gets the
// callback's abort value, so that it ends this one transfer, which then
// reports `callback_failure`.
template <class Work>
auto at_c_boundary(Transfer* t, std::string_view callback, decltype(std::declval<Work>()()) abort_value,
                   Work work) noexcept -> decltype(work()) {
    try {
        return work();
    } catch (...) {
        log_callback_failure(callback);
        t->callback_threw = true;
        return abort_value;
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) noexcept {
    auto* t = static_cast<Transfer*>(userp);
    return at_c_boundary(t, "header", std::size_t{CURL_WRITEFUNC_ERROR}, [&] { return take_header(t, data, size * count); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* userp) noexcept {
    auto* t = static_cast<Transfer*>(userp);
    return at_c_boundary(t, "body", std::size_t{CURL_WRITEFUNC_ERROR}, [&] { return take_body(t, data, size * count); });
}

// Runs before every send of the request, the first one included. curl sends
// a request again by itself when a kept-alive connection it reused closes
// with no answer at all (the server may have closed it idle just as the
// request left): the second send with no status line since the first is that
// resend. It goes ahead only for a request that is safe to repeat; a redirect
// that curl follows comes after an answer and is not a resend.
int on_send(void* clientp, char*, char*, int, int) noexcept {
    auto* t = static_cast<Transfer*>(clientp);
    return at_c_boundary(t, "send", int{CURL_PREREQFUNC_ABORT}, [&] { return check_send(t); });
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* userp) noexcept {
    auto* t = static_cast<Transfer*>(userp);
    return at_c_boundary(t, "upload", std::size_t{CURL_READFUNC_ABORT}, [&] { return give_upload(t, buffer, size * count); });
}

// Waits for the transfer to change; false when the awaiting task was cancelled.
Task<bool> wait_for_change(std::shared_ptr<Transfer> t) {
    auto [ec] = co_await t->notify.async_receive(use_nothrow);
    co_return !ec;
}

class CurlBody final : public BodyStream {
public:
    explicit CurlBody(std::shared_ptr<Transfer> t) : m_t(std::move(t)) {}
    ~CurlBody() override {
        const bool done = m_t->answer.lock_ignoring_poison()->done;
        if (!done) m_t->driver->remove(m_t);
    }

    Task<Chunk> next() override {
        for (;;) {
            bool resume = false;
            {
                auto held = m_t->answer.lock_ignoring_poison();
                if (!held->chunks.empty()) {
                    std::string piece = std::move(held->chunks.front());
                    held->chunks.pop_front();
                    held->buffered -= piece.size();
                    resume = held->paused && held->buffered < kResumeBelow;
                    if (resume) m_t->driver->resume(m_t);
                    co_return std::optional<std::string>(std::move(piece));
                }
                if (held->failure) co_return std::unexpected(*held->failure);
                if (held->done) co_return std::optional<std::string>{};
                if (held->paused) m_t->driver->resume(m_t);
            }
            const bool woke = co_await wait_for_change(m_t);
            if (!woke) {
                m_t->driver->remove(m_t);
                co_return std::unexpected(cancelled_failure(m_t->url));
            }
        }
    }

    Task<Outcome<std::optional<std::string>>> read_all(std::size_t limit, Overflow overflow,
                                                       std::optional<std::size_t> expected) override {
        {
            auto held = m_t->answer.lock_ignoring_poison();
            held->gather_limit = limit;
            held->gather_expected = expected;
            // The pieces that came before lead the body.
            for (const auto& piece : held->chunks)
                if (!gather_piece(*held, piece.data(), piece.size())) break;
            held->chunks.clear();
            held->buffered = 0;
            held->gathering = true;
            if (held->paused && !held->overflowed) m_t->driver->resume(m_t);
        }
        for (;;) {
            {
                auto held = m_t->answer.lock_ignoring_poison();
                // Over the limit: the transfer was ended on purpose, so its
                // failure is not the answer.
                if (held->overflowed) {
                    if (overflow == Overflow::fail) co_return std::optional<std::string>{};
                    co_return std::optional<std::string>(std::move(held->gathered));
                }
                if (held->failure) co_return std::unexpected(*held->failure);
                if (held->done) co_return std::optional<std::string>(std::move(held->gathered));
            }
            const bool woke = co_await wait_for_change(m_t);
            if (!woke) {
                m_t->driver->remove(m_t);
                co_return std::unexpected(cancelled_failure(m_t->url));
            }
        }
    }

private:
    std::shared_ptr<Transfer> m_t;
};

class CurlClient final : public Client {
public:
    CurlClient(Executor executor, ClientConfig config) : m_executor(std::move(executor)), m_config(std::move(config)) {}

    Task<Outcome<Response>> execute(Request request) override {
        if (request.build_error) {
            TransportFailure f;
            f.text = *request.build_error;
            co_return std::unexpected(std::move(f));
        }
        auto waiter = co_await asio::this_coro::executor;
        auto transfer = std::make_shared<Transfer>(waiter, request.url);
        if (auto error = prepare(*transfer, std::move(request))) co_return std::unexpected(std::move(*error));

        auto& context = asio::query(m_executor, asio::execution::context);
        auto& driver = asio::use_service<Driver>(context);
        driver.bind(m_executor);
        transfer->driver = &driver;
        driver.add(transfer);

        for (;;) {
            {
                auto held = transfer->answer.lock_ignoring_poison();
                if (held->headers_ready) break;
                if (held->failure) co_return std::unexpected(*held->failure);
            }
            const bool woke = co_await wait_for_change(transfer);
            if (!woke) {
                driver.remove(transfer);
                co_return std::unexpected(cancelled_failure(transfer->url));
            }
        }
        std::uint16_t status = 0;
        std::string version;
        Headers headers;
        {
            auto held = transfer->answer.lock_ignoring_poison();
            status = held->status;
            version = held->version;
            headers = held->headers;
        }
        co_return Response(status, std::move(version), std::move(headers), std::make_shared<CurlBody>(transfer));
    }

private:
    std::optional<TransportFailure> prepare(Transfer& t, Request request) {
        t.easy.reset(curl_easy_init());
        if (!t.easy) {
            TransportFailure f;
            f.text = "网络请求失败：无法创建请求。";
            return f;
        }
        CURL* e = t.easy.get();
        t.follow_redirects = m_config.follow_redirects && request.follow_redirects;
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadPiece);
        t.repeatable = may_resend_unanswered(request);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_send);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
        curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &open_close_on_exec);
        curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Driver::on_close_socket);
        curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &asio::use_service<Driver>(asio::query(m_executor, asio::execution::context)));
        if (m_config.connect_timeout) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_config.connect_timeout->count()));
        const auto total = request.timeout ? request.timeout : m_config.total_timeout;
        if (total) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(total->count()));
        if (m_config.read_timeout) t.read_limit = *m_config.read_timeout;
        if (t.follow_redirects) {
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        }
        if (!m_config.reuse_connections) {
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        }
        if (m_config.pinned_fingerprint) {
            pin_peer(t, *m_config.pinned_fingerprint);
        } else if (m_config.builtin_roots) {
            curl_blob blob{const_cast<char*>(tulv_ca_bundle_pem), tulv_ca_bundle_pem_size, CURL_BLOB_NOCOPY};
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
            // Only the compiled-in roots: no system folder besides them.
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }

        switch (request.method) {
            case Method::get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
            case Method::head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
            case Method::post: curl_easy_setopt(e, CURLOPT_POST, 1L); break;
            default: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_text(request.method)).c_str()); break;
        }
        if (request.body) {
            t.body = std::move(*request.body);
            if (request.method != Method::post) curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
        } else if (request.streamed_body) {
            t.upload = std::move(request.streamed_body);
            if (request.method != Method::post) curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_upload);
            curl_easy_setopt(e, CURLOPT_READDATA, &t);
            // curl fills and sends its upload buffer (64 KiB by default) once
            // per readiness of the socket; a large file went out in tens of
            // thousands of wake-ups.
            curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kReadPiece);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             request.streamed_length ? static_cast<curl_off_t>(*request.streamed_length) : curl_off_t{-1});
            t.upload_left = request.streamed_length;
        } else if (request.method == Method::post) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, "");
        }
        if (request.method != Method::get && request.method != Method::head && request.method != Method::post)
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_text(request.method)).c_str());

        Headers headers = m_config.default_headers;
        for (auto& [name, value] : request.headers) set_header(headers, name, value);
        curl_slist* list = nullptr;
        auto append = [&](const std::string& line) -> bool {
            curl_slist* next = curl_slist_append(list, line.c_str());
            if (!next) return false;
            list = next;
            return true;
        };
        bool ok = true;
        for (const auto& [name, value] : headers) {
            if (!is_header_value(value) || !is_header_value(name)) {
                curl_slist_free_all(list);
                TransportFailure f;
                f.text = "请求头无效。";
                return f;
            }
            ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
        }
        // curl adds a form content type to bodies and waits for 100-continue;
        // the service gets neither unless the request asks.
        if (!find_header(headers, "content-type")) ok = ok && append("Content-Type:");
        ok = ok && append("Expect:");
        t.header_list.reset(list);
        if (!ok) {
            TransportFailure f;
            f.text = "网络请求失败：内存不足。";
            return f;
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
        return std::nullopt;
    }

    static void pin_peer(Transfer& t, const std::string& fingerprint) {
        CURL* e = t.easy.get();
        t.pin = fingerprint;
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &install_pin);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t.pin);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(e, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
        // A resumed session skips the certificate check.
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }

    Executor m_executor;
    ClientConfig m_config;
};

}  // namespace

Result<std::shared_ptr<Client>> make_client(Executor executor, ClientConfig config) {
    global_init();
    const auto* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_SSL)) return fail("HTTP 客户端缺少 TLS 支持。");
    return std::shared_ptr<Client>(std::make_shared<CurlClient>(std::move(executor), std::move(config)));
}

}  // namespace tulv::net
