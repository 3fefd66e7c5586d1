#pragma once
// A client of the local service over the client's own transport (qncom and
// rvudp), with blocking waits for the test thread.

#include <gtest/gtest.h>

#include "qncom/qncom.h"
#include "records/Records.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace service_test {

struct Received {
    bool event = false;
    uint32_t type = 0;  // message type or event code
    int result = 0;
    uint64_t cookie = 0;
    std::unique_ptr<records::MsgRecord> record;

    // A copy of the record, so that it outlives this message.
    template <class T>
    T as() const
    {
        auto* r = dynamic_cast<const T*>(record.get());
        EXPECT_NE(r, nullptr) << "no " << T::MSG_TYPE << " record with type " << type;
        return r ? *r : T{};
    }
};

class TransportClient {
public:
    TransportClient() : m_transport(new qncom(&TransportClient::onMessage, &TransportClient::onEvent, this)) {}
    ~TransportClient() { close(); }
    TransportClient(const TransportClient&) = delete;
    TransportClient& operator=(const TransportClient&) = delete;

    // Dials and waits for the connect event and the type-0 message.
    bool connect(uint16_t port)
    {
        if (m_transport->connect("127.0.0.1", port) != 0)
            return false;
        const Received connected = next();
        if (!connected.event || connected.type != RVCOM_EVT_CONNECT)
            return false;
        const Received first = next();
        return !first.event && first.type == E_MSG_NONE_REQ;
    }

    int send(uint32_t type, const records::MsgRecord& record, uint64_t cookie = 0)
    {
        return m_transport->send(type, &record, reinterpret_cast<void*>(static_cast<uintptr_t>(cookie)));
    }

    // The next message or event; an empty one (type 0xFFFFFFFF) when nothing came in time.
    Received next(std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, wait, [&] { return !m_queue.empty(); })) {
            Received none;
            none.type = 0xFFFFFFFF;
            return none;
        }
        Received r = std::move(m_queue.front());
        m_queue.pop_front();
        return r;
    }

    // The next message of the type; what comes before it is kept for later.
    Received waitFor(uint32_t type)
    {
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_skipped.begin(); it != m_skipped.end(); ++it)
                if (!it->event && it->type == type) {
                    Received r = std::move(*it);
                    m_skipped.erase(it);
                    return r;
                }
        }
        for (;;) {
            Received r = next();
            if (r.type == 0xFFFFFFFF) {
                ADD_FAILURE() << "no message of type " << type << " came";
                return r;
            }
            if (!r.event && r.type == type)
                return r;
            m_skipped.push_back(std::move(r));
        }
    }

    // Sends a request and waits for its answer (the next odd type).
    Received ask(uint32_t type, const records::MsgRecord& record, uint64_t cookie = 0)
    {
        EXPECT_EQ(send(type, record, cookie), 0);
        return waitFor(type + 1);
    }

    void close()
    {
        if (m_transport) {
            m_transport->close();
            m_transport = nullptr;
        }
    }

private:
    static void onMessage(qncom*, void* user, int result, uint32_t type, records::MsgRecord*& record, void* cookie,
                          const qncom_context_header&)
    {
        auto* self = static_cast<TransportClient*>(user);
        Received r;
        r.type = type;
        r.result = result;
        r.cookie = reinterpret_cast<uintptr_t>(cookie);
        r.record.reset(record);  // taken over: the transport no longer frees it
        record = nullptr;
        self->push(std::move(r));
    }

    static void onEvent(qncom*, void* user, uint32_t event, uint32_t, uint32_t)
    {
        Received r;
        r.event = true;
        r.type = event;
        static_cast<TransportClient*>(user)->push(std::move(r));
    }

    void push(Received r)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(r));
        m_cv.notify_all();
    }

    qncom* m_transport;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Received> m_queue;
    std::vector<Received> m_skipped;
};

} // namespace service_test
