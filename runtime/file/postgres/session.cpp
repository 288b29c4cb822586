// A session with a PostgreSQL server: statements prepared on the server and run by name with
// their parameters as texts, their rows read from the result, and failures kept with the server's
// SQLSTATE. Inside a transaction each statement runs under a savepoint of its own, so that a
// failed one (a duplicate key) undoes only itself and the transaction goes on, as the file
// services expect of every driver. A lost connection (a server restart, a network cut) fails the
// statement that met it, and the next one connects again: what the server had not committed is
// gone whole, and the statements are prepared anew on the new connection. A transaction the lost
// connection was in stays failed until the file services end it, so that none of its later
// writes goes in alone on the new connection: a commit then fails, a rollback does what the
// server already did.
#include "runtime/file/postgres/session.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "runtime/file/postgres/result.h"

namespace rt::fpg {

namespace {
constexpr Oid text_oid = 25;  // the server's type text
// Pipelines whose replies may wait unread: a few hundred bytes each, far less than a socket
// buffers, so that the server never waits to send them while the station sends on.
constexpr int most_due = 64;
std::atomic<int64_t> received{0};
void (*connected_again)() = nullptr;
}  // namespace

struct Session::Impl {
    PGconn* conn = nullptr;
    ErrorState failure;
    int64_t changes = 0;
    int64_t last_pointer = 0;
    int64_t last_version = 0;
    int wait_ms = fdrv::default_wait_ms;
    int sent_wait_ms = -1;  // the server's lock_timeout, -1 before the first statement
    unsigned statements = 0;
    unsigned connection = 0;  // counts the connections made, so that statements know their own
    bool was_inside = false;  // in a transaction when the last statement began
    bool cut_off = false;     // that transaction was lost with the connection and has not ended
    bool broken = false;      // a failure libpq met itself, the server's answer missing
    bool pipelining = false;  // statements are sent, their replies read by pipeline()
    // Pipelines sent whose replies are still to come, read before anything else goes to the
    // server, and what the replies read told until answered() asks.
    int replies_due = 0;
    bool replied_good = true;
    ErrorState replied_failure;

    ~Impl() { PQfinish(conn); }

    // A statement that fails inside a transaction would fail the whole transaction; under a
    // savepoint of its own it undoes only itself.
    bool begin_guard(bool guarded) {
        return !guarded || !in_transaction() || command("SAVEPOINT vq_statement");
    }
    bool end_guard(bool guarded, bool good) {
        if (!guarded || !in_transaction()) return good;
        if (good) return command("RELEASE SAVEPOINT vq_statement");
        ErrorState kept = failure;
        command("ROLLBACK TO SAVEPOINT vq_statement");
        command("RELEASE SAVEPOINT vq_statement");
        failure = kept;
        return false;
    }

    // `types` of the parameters, 0 where the server infers one from the text.
    bool prepare(const std::string& name, const std::string& text, const std::vector<Oid>& types) {
        if (pipelining)
            return sent(PQsendPrepare(conn, name.c_str(), text.c_str(), int(types.size()), types.data()));
        if (!begin_guard(true)) return false;
        PGresult* res = PQprepare(conn, name.c_str(), text.c_str(), int(types.size()), types.data());
        bool good = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!good) note(res);
        PQclear(res);
        return end_guard(true, good);
    }

    // Connects again after a connection was lost, for the statement `sql`; false, with the failure
    // kept, while the server cannot be reached, and while a transaction lost with the connection
    // has not ended.
    bool reachable(std::string_view sql) {
        read_replies();
        // libpq may still call a connection good whose socket the server's death closed.
        if (PQstatus(conn) == CONNECTION_OK && !broken && !cut_off) {
            was_inside = in_transaction();
            return true;
        }
        cut_off = cut_off || was_inside;
        was_inside = false;
        if (cut_off) {
            if (!ends_transaction(sql)) return lost();
            cut_off = false;
            if (sql == "COMMIT") return lost();
        }
        PQreset(conn);
        broken = false;
        ++connection;
        sent_wait_ms = -1;
        if (!set_up()) return false;
        if (connected_again) connected_again();
        return true;
    }

    // A new connection: the server sends and takes UTF-8, whatever its own encoding, and says
    // nothing of notices. Its statements read a page or a record at a time, where starting
    // parallel workers costs more than they save. False with the failure kept.
    bool set_up() {
        if (PQstatus(conn) == CONNECTION_OK && PQsetClientEncoding(conn, "UTF8") == 0)
            return command("SET client_min_messages = warning; SET max_parallel_workers_per_gather = 0");
        note(nullptr);
        return false;
    }

    // Whether a transaction is open once statement `sql` has run: a failed commit or rollback
    // ended the one the connection was lost with.
    void settle(std::string_view sql) {
        if (PQstatus(conn) == CONNECTION_OK && !broken)
            was_inside = in_transaction();
        else if (ends_transaction(sql))
            was_inside = false;
    }
    static bool ends_transaction(std::string_view sql) { return sql == "COMMIT" || sql == "ROLLBACK"; }

    bool lost() {
        failure = pg_failure("08006", "the connection to the server was lost in the middle of a transaction");
        return false;
    }
    // Whether a statement went into the pipeline; its failure is kept when not.
    bool sent(int sent) {
        if (!sent) note(nullptr);
        return sent;
    }
    bool pipeline(const std::function<bool()>& writes, bool later);
    bool replies(bool good, int syncs, ErrorState kept);
    void read_replies() {
        if (replies_due == 0) return;
        bool good = replies(true, std::exchange(replies_due, 0), failure);
        if (!good && replied_good) replied_failure = failure;
        replied_good = replied_good && good;
    }
    bool answered() {
        read_replies();
        if (!replied_good) failure = replied_failure;
        return std::exchange(replied_good, true);
    }

    void note(const PGresult* res) {
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        failure = pg_failure(state ? state : "", primary ? primary : PQerrorMessage(conn));
        broken = broken || !state;
    }

    // A statement of no parameters and no rows, for the session's own bookkeeping.
    bool command(const char* sql) {
        PGresult* res = PQexec(conn, sql);
        bool good = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!good) note(res);
        PQclear(res);
        return good;
    }

    bool send_wait() {
        if (wait_ms == sent_wait_ms) return true;
        // The server's 0 waits for ever; the file services' 0 waits not at all.
        std::string value = std::to_string(std::max(wait_ms, 1)) + "ms";
        const char* params[] = {value.c_str()};
        PGresult* res = PQexecParams(conn, "SELECT set_config('lock_timeout', $1, false)", 1, nullptr, params,
                                     nullptr, nullptr, 0);
        bool good = PQresultStatus(res) == PGRES_TUPLES_OK;
        if (good)
            sent_wait_ms = wait_ms;
        else
            note(res);
        PQclear(res);
        return good;
    }

    bool in_transaction() const {
        PGTransactionStatusType t = PQtransactionStatus(conn);
        return cut_off || t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
    }
};

namespace {

// Statements that begin or end transactions and savepoints run as they are; every other one
// runs under a savepoint of its own inside a transaction.
bool controls_transaction(std::string_view sql) {
    for (const char* word : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "END"}) {
        std::string_view w(word);
        if (sql.substr(0, w.size()) == w) return true;
    }
    return false;
}

class Statement final : public fdrv::Statement {
  public:
    // `prepared` on the session's present connection, or to be prepared when it first runs.
    Statement(std::shared_ptr<Session::Impl> s, std::string name, std::string text, std::vector<Oid> types,
              bool guarded, bool prepared = true)
        : s_(std::move(s)),
          name_(std::move(name)),
          text_(std::move(text)),
          types_(std::move(types)),
          values_(types_.size()),
          bound_(types_.size()),
          guarded_(guarded),
          connection_(prepared ? s_->connection : s_->connection - 1) {}
    ~Statement() override {
        reset();
        s_->read_replies();
        if (!name_.empty() && PQstatus(s_->conn) == CONNECTION_OK && connection_ == s_->connection)
            PQclear(PQexec(s_->conn, ("DEALLOCATE " + name_).c_str()));
    }

    void bind_integer(int param, int64_t v) override { set(param, std::to_string(v)); }
    void bind_real(int param, double v) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v);
        set(param, text);
    }
    void bind_text(int param, std::string_view utf8) override { set(param, std::string(utf8)); }

    fdrv::Step step() override {
        if (!res_ && !run()) return fdrv::Step::Failed;
        return ++row_ < rows_ ? fdrv::Step::Row : fdrv::Step::Done;
    }
    void reset() override {
        PQclear(res_);
        res_ = nullptr;
    }
    int columns() const override { return res_ ? PQnfields(res_) : 0; }

    bool get(int i, int64_t& v) const override {
        if (PQgetisnull(res_, row_, i)) return false;
        v = std::strtoll(PQgetvalue(res_, row_, i), nullptr, 10);
        return true;
    }
    bool get(int i, double& v) const override {
        if (PQgetisnull(res_, row_, i)) return false;
        v = std::strtod(PQgetvalue(res_, row_, i), nullptr);
        return true;
    }
    bool get(int i, std::string_view& v) const override {
        if (PQgetisnull(res_, row_, i)) return false;
        v = {PQgetvalue(res_, row_, i), std::size_t(PQgetlength(res_, row_, i))};
        return true;
    }

  private:
    void set(int param, std::string v) {
        if (param < 1 || std::size_t(param) > values_.size()) return;  // as SQLite, a parameter not there
        values_[std::size_t(param - 1)] = std::move(v);
        bound_[std::size_t(param - 1)] = true;
    }

    bool run() {
        bool good = execute();
        if (!s_->pipelining) s_->settle(text_);  // a pipeline settles once its replies are in
        return good;
    }

    bool execute() {
        Session::Impl& s = *s_;
        if (s.pipelining) return send();
        if (!s.reachable(text_)) return false;
        if (connection_ != s.connection && !name_.empty()) {
            if (!s.prepare(name_, text_, types_)) return false;
            connection_ = s.connection;
        }
        if (!s.send_wait()) return false;
        if (!s.begin_guard(guarded_)) return false;
        std::vector<const char*> params(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) params[i] = bound_[i] ? values_[i].c_str() : nullptr;
        PGresult* res = name_.empty() ? PQexec(s.conn, text_.c_str())
                                      : PQexecPrepared(s.conn, name_.c_str(), int(params.size()),
                                                       params.data(), nullptr, nullptr, 0);
        ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            s.note(res);
            PQclear(res);
            // A begin that failed after it began (its lock not had) leaves no transaction.
            if (!guarded_ && std::string_view(text_).starts_with("BEGIN") && s.in_transaction()) {
                ErrorState failure = s.failure;
                s.command("ROLLBACK");
                s.failure = failure;
            }
            return s.end_guard(guarded_, false);
        }
        if (!s.end_guard(guarded_, true)) {
            PQclear(res);
            return false;
        }
        const char* touched = PQcmdTuples(res);
        s.changes = *touched ? std::strtoll(touched, nullptr, 10) : 0;
        res_ = res;
        row_ = -1;
        rows_ = PQntuples(res);
        received += rows_;
        // An insert gives its new record's pointer as its row; to the caller it returns none.
        if (std::string_view(PQcmdStatus(res)).starts_with("INSERT")) {
            if (rows_ > 0) s.last_pointer = std::strtoll(PQgetvalue(res, 0, 0), nullptr, 10);
            if (rows_ > 0 && PQnfields(res) > 1)
                s.last_version = std::strtoll(PQgetvalue(res, 0, 1), nullptr, 10);
            rows_ = 0;
        }
        return true;
    }

    // Into the pipeline, prepared first on a connection made since; its reply is the pipeline's.
    bool send() {
        Session::Impl& s = *s_;
        if (connection_ != s.connection && !name_.empty()) {
            if (!s.prepare(name_, text_, types_)) return false;
            connection_ = s.connection;
        }
        std::vector<const char*> params(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) params[i] = bound_[i] ? values_[i].c_str() : nullptr;
        if (!s.sent(PQsendQueryPrepared(s.conn, name_.c_str(), int(params.size()), params.data(), nullptr,
                                        nullptr, 0)))
            return false;
        res_ = nullptr;
        row_ = -1;
        rows_ = 0;
        return true;
    }

    std::shared_ptr<Session::Impl> s_;
    std::string name_;
    std::string text_;  // as the server takes it
    std::vector<Oid> types_;
    std::vector<std::string> values_;
    std::vector<bool> bound_;
    bool guarded_;
    unsigned connection_;  // the one it is prepared on
    PGresult* res_ = nullptr;
    int row_ = -1;
    int rows_ = 0;
};

}  // namespace

std::string server_parameters(const std::string& sql, int& count, std::vector<bool>* used) {
    std::string out;
    out.reserve(sql.size());
    count = 0;
    if (used) used->clear();
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            int n = 0;
            while (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9')
                n = n * 10 + (sql[++i] - '0');
            count = std::max(count, n);
            if (used) {
                used->resize(std::size_t(count));
                (*used)[std::size_t(n - 1)] = true;
            }
            out += '$' + std::to_string(n);
            continue;
        }
        out += c;
    }
    return out;
}

std::unique_ptr<Session> Session::connect(const std::string& conninfo) {
    auto impl = std::make_shared<Impl>();
    impl->conn = PQconnectdb(conninfo.c_str());
    if (!impl->set_up()) {
        set_error(impl->failure);
        return nullptr;
    }
    return std::unique_ptr<Session>(new Session(std::move(impl)));
}

Session::Session(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

std::unique_ptr<fdrv::Statement> Session::prepare(const std::string& sql) {
    Impl& s = *impl_;
    int count = 0;
    std::vector<bool> used;
    std::string text = server_parameters(sql, count, &used);
    // Several statements in one text (which take no parameters) run as one, unprepared.
    if (count == 0 && text.find(';') != std::string::npos) {
        if (!s.reachable(text)) return nullptr;
        return std::make_unique<Statement>(impl_, std::string(), text, std::vector<Oid>(), false);
    }
    // A parameter the text skips (a walk's filters number theirs above the walk's own) has no
    // type the server could infer: it is a text, never bound.
    std::vector<Oid> types(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) types[i] = used[i] ? 0 : text_oid;
    std::string name = "vq" + std::to_string(++s.statements);
    bool guarded = !controls_transaction(sql);
    // What ends a transaction lost with its connection is prepared when it runs, on the new one.
    if (s.cut_off) return std::make_unique<Statement>(impl_, name, text, std::move(types), guarded, false);
    if (!s.reachable(text) || !s.prepare(name, text, types)) return nullptr;
    return std::make_unique<Statement>(impl_, name, text, std::move(types), guarded);
}

bool Session::fail() {
    set_error(impl_->failure);
    return false;
}

int64_t Session::changes() const {
    return impl_->changes;
}

int64_t Session::last_pointer() const {
    return impl_->last_pointer;
}

int64_t Session::last_version() const {
    return impl_->last_version;
}

bool Session::in_transaction() const {
    return impl_->in_transaction();
}

void on_connected_again(void (*hook)()) {
    connected_again = hook;
}

int64_t rows_received() {
    return received;
}

void Session::wait_when_busy(int wait_ms) {
    impl_->wait_ms = wait_ms;
}

bool Session::pipeline(const std::function<bool()>& writes, bool later) {
    return impl_->pipeline(writes, later);
}

bool Session::answered() {
    return impl_->answered();
}

// Inside a transaction, the writes go to the server one after another without waiting for their
// replies, between a savepoint and its release, and the replies are read once all are sent: one
// round trip for them all. `later`, they are read before anything else goes to the server, and
// further pipelines may go after them, up to most_due. The first failure makes the server skip
// the rest up to its pipeline's end, and the transaction fail; the savepoint then undoes that
// pipeline and those after it, and the transaction goes on for its caller to end. Outside a
// transaction each write is one of its own, as without a pipeline.
bool Session::Impl::pipeline(const std::function<bool()>& writes, bool later) {
    bool behind = later && replies_due > 0 && replies_due < most_due;
    if (!behind) {
        if (!reachable("SAVEPOINT vq_pipeline") || !send_wait()) return false;
        if (!in_transaction() || PQenterPipelineMode(conn) != 1) return writes();
    }
    pipelining = true;
    auto queue = [this](const char* sql) {
        return sent(PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0));
    };
    bool good = queue("SAVEPOINT vq_pipeline") && writes() && queue("RELEASE SAVEPOINT vq_pipeline");
    pipelining = false;
    bool synced = PQpipelineSync(conn) == 1;
    if (synced && good && later) {
        ++replies_due;
        return true;
    }
    if (!synced && good) note(nullptr);
    // Its replies and those of the pipelines before it still due, the first failure theirs.
    return replies(good && synced, std::exchange(replies_due, 0) + int(synced), failure);
}

// Every reply up to the end of `syncs` pipelines, then pipeline mode ended; false, with the first
// failure kept, where one failed.
bool Session::Impl::replies(bool good, int syncs, ErrorState kept) {
    for (PGresult* res; syncs > 0 && PQstatus(conn) == CONNECTION_OK;) {
        if (!(res = PQgetResult(conn))) continue;  // a NULL ends each statement's
        ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_FATAL_ERROR && good) {
            note(res);
            kept = failure;
            good = false;
        }
        good = good && status != PGRES_PIPELINE_ABORTED;
        PQclear(res);
        if (status == PGRES_PIPELINE_SYNC) --syncs;
    }
    if (syncs > 0) {
        if (good) note(nullptr), kept = failure;
        good = false;
    }
    if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn);
    if (!good && PQstatus(conn) == CONNECTION_OK && in_transaction())
        command("ROLLBACK TO SAVEPOINT vq_pipeline");
    settle({});
    failure = kept;
    return good;
}

bool Session::copy_in(const std::string& sql) {
    Impl& s = *impl_;
    if (!s.reachable(sql) || !s.send_wait() || !s.begin_guard(true)) return false;
    PGresult* res = PQexec(s.conn, sql.c_str());
    bool good = PQresultStatus(res) == PGRES_COPY_IN;
    if (!good) s.note(res);
    PQclear(res);
    if (good) return true;
    s.end_guard(true, false);
    s.settle(sql);
    return false;
}

bool Session::copy_put(std::string_view rows) {
    Impl& s = *impl_;
    return s.sent(PQputCopyData(s.conn, rows.data(), int(rows.size())) == 1);
}

bool Session::copy_end(bool keep) {
    Impl& s = *impl_;
    ErrorState kept = s.failure;
    bool good = s.sent(PQputCopyEnd(s.conn, keep ? nullptr : "given up") == 1);
    for (PGresult* res; (res = PQgetResult(s.conn));) {
        if (PQresultStatus(res) != PGRES_COMMAND_OK && good) s.note(res), good = false;
        PQclear(res);
    }
    if (!keep) s.failure = kept;
    good = s.end_guard(true, good && keep);
    s.settle({});
    return good;
}

bool Session::copy_out(const std::string& sql) {
    Impl& s = *impl_;
    if (!s.reachable(sql)) return false;
    PGresult* res = PQexec(s.conn, sql.c_str());
    bool good = PQresultStatus(res) == PGRES_COPY_OUT;
    if (!good) s.note(res);
    PQclear(res);
    return good;
}

int Session::copy_row(std::string& row) {
    Impl& s = *impl_;
    char* data = nullptr;
    int n = PQgetCopyData(s.conn, &data, 0);
    if (n >= 0) {
        row.assign(data, std::size_t(n));
        PQfreemem(data);
        ++received;
        return 1;
    }
    bool good = n == -1;
    if (!good) s.note(nullptr);
    for (PGresult* res; (res = PQgetResult(s.conn));) {
        if (PQresultStatus(res) != PGRES_COMMAND_OK && good) s.note(res), good = false;
        PQclear(res);
    }
    return good ? 0 : -1;
}

int Session::backend() const {
    return PQbackendPID(impl_->conn);
}

}  // namespace rt::fpg
