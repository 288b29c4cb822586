// Notifications of other stations' changes: the triggers that send them and the connection that
// hears them. A statement's triggers see its rows in a transition table; up to `named_rows` of
// them go out one by one, more as one notice of pointer 0, so that a bulk write costs the server
// one notice. The listening connection's socket wakes the event loop, never a timer. A listening
// connection that breaks is made again at once and, while the server cannot be reached, when one
// of the process's sessions has connected to it again; what was committed meanwhile went untold,
// so the hearers are told that anything may have changed.
#include "runtime/file/postgres/notify.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "runtime/file/postgres/session.h"
#include "runtime/file/postgres/sql.h"

namespace rt::fpg {
namespace {

constexpr const char* channel = "vq_change";
constexpr int named_rows = 100;

struct Listener {
    PGconn* conn = nullptr;
    std::string conninfo;
    std::string schema;
    fdrv::Driver::Heard heard = nullptr;
    QPointer<QSocketNotifier> watch;        // the application's, which may go first at the end
    std::map<std::string, uint64_t> marks;  // by label, of the last change heard
    uint64_t untold = 0;                    // of the last time changes may have gone untold

    ~Listener() {
        delete watch.data();
        PQfinish(conn);
    }
    bool healthy() const { return conn && PQstatus(conn) == CONNECTION_OK && watch; }
    bool start();
    void read();
    void restart();
};

std::unique_ptr<Listener> listener;
std::vector<const Session*> own;
uint64_t last_mark = 0;  // no mark comes twice, whichever listener gave it

bool is_own(int pid) {
    return std::any_of(own.begin(), own.end(), [pid](const Session* s) { return s->backend() == pid; });
}

// One statement on the listening connection, its first column of its first row in `out`.
bool exec(PGconn* conn, const char* sql, std::string* out = nullptr) {
    PGresult* res = PQexec(conn, sql);
    ExecStatusType status = PQresultStatus(res);
    bool good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (good && out) *out = PQntuples(res) > 0 ? PQgetvalue(res, 0, 0) : "";
    PQclear(res);
    return good;
}

bool Listener::start() {
    conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK || !exec(conn, "SELECT current_schema()::text", &schema) ||
        !exec(conn, (std::string("LISTEN ") + channel).c_str()) || PQsetnonblocking(conn, 1) != 0)
        return false;
    watch = new QSocketNotifier(PQsocket(conn), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(watch.data(), &QSocketNotifier::activated, [this] { read(); });
    return true;
}

// What arrived; a connection that broke is made again.
void Listener::read() {
    if (!conn || !PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
        restart();
        return;
    }
    while (PGnotify* n = PQnotifies(conn)) {
        Notice notice;
        if (read_notice(n->extra, notice) && notice.schema == schema && !is_own(n->be_pid)) {
            std::string label = notice.table;
            for (char& c : label) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            marks[label] = ++last_mark;
            heard(label, notice.pointer);
        }
        PQfreemem(n);
    }
}

void Listener::restart() {
    if (watch) {
        watch->setEnabled(false);
        watch->deleteLater();  // it may be the sender of the signal that runs this
        watch.clear();
    }
    PQfinish(conn);
    conn = nullptr;
    untold = ++last_mark;
    if (start()) heard({}, 0);
}

// Runs from the event loop, as the hearers expect, after the session's statement.
void session_connected_again() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (listener) listener->read();
        },
        Qt::QueuedConnection);
}

}  // namespace

bool listening() {
    return listener && listener->healthy();
}

uint64_t heard_mark(const std::string& conninfo, const std::string& label) {
    if (!listening() || listener->conninfo != conninfo) return 0;
    auto it = listener->marks.find(label);
    return std::max(listener->untold, it == listener->marks.end() ? 0 : it->second);
}

std::string notify_function() {
    std::string ptr = texts().name(fstmt::pointer_column);
    std::string send = "PERFORM pg_notify('" + std::string(channel) +
                       "', TG_TABLE_SCHEMA || ' ' || TG_TABLE_NAME || ' ' || ";
    return "CREATE OR REPLACE FUNCTION vq_notify() RETURNS trigger LANGUAGE plpgsql AS $body$ "
           "BEGIN IF (SELECT count(*) FROM vq_changed) > " +
           std::to_string(named_rows) + " THEN " + send + "'0'); ELSE " + send + ptr +
           ") FROM vq_changed; END IF; RETURN NULL; END $body$";
}

std::vector<std::string> notify_triggers(const FileDef& def) {
    struct Event {
        const char* name;
        const char* rows;
    };
    static constexpr Event events[] = {{"INSERT", "NEW"}, {"UPDATE", "NEW"}, {"DELETE", "OLD"}};
    std::vector<std::string> out;
    for (const Event& e : events)
        out.push_back("CREATE OR REPLACE TRIGGER " + texts().name(std::string("vq_") + e.name) + " AFTER " +
                      e.name + " ON " + texts().name(def.label) + " REFERENCING " + e.rows +
                      " TABLE AS vq_changed FOR EACH STATEMENT EXECUTE FUNCTION vq_notify()");
    return out;
}

bool listen(const std::string& conninfo, fdrv::Driver::Heard heard) {
    if (!QCoreApplication::instance()) return false;  // no event loop to hear them in
    if (listener && listener->healthy() && listener->conninfo == conninfo) return true;
    listener = std::make_unique<Listener>();
    listener->conninfo = conninfo;
    listener->heard = heard;
    listener->untold = ++last_mark;
    on_connected_again(session_connected_again);
    if (listener->start()) return true;
    listener.reset();
    return false;
}

void own_session(const Session* s, bool open) {
    if (open)
        own.push_back(s);
    else
        std::erase(own, s);
}

bool read_notice(const std::string& payload, Notice& out) {
    std::size_t last = payload.rfind(' ');
    std::size_t middle =
        last == std::string::npos || last == 0 ? std::string::npos : payload.rfind(' ', last - 1);
    if (middle == std::string::npos || middle == 0 || middle + 1 == last || last + 1 == payload.size())
        return false;
    char* end = nullptr;
    out.pointer = std::strtoll(payload.c_str() + last + 1, &end, 10);
    if (*end) return false;
    out.schema = payload.substr(0, middle);
    out.table = payload.substr(middle + 1, last - middle - 1);
    return true;
}

}  // namespace rt::fpg
