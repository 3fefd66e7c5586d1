/*
 * Wraps libpulse's asynchronous calls as blocking ones. Connect starts an event thread and waits
 * until the context is ready; each device query or change then goes through RunOperation, which
 * starts the request under the loop lock and sleeps until it ends. The callbacks run on the event
 * thread, fill a state struct on the waiting caller's stack and signal the loop to wake it.
 * Failures come back as false, an empty list or an empty string. The blocking helpers must not be
 * called from the event thread, which would then wait for itself.
 */
#include "audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace audio {

namespace {

// Either devices or level is null, depending on the query; a callback uses just the one its query
// set.
struct ListState {
  pa_threaded_mainloop* loop;
  std::vector<PulseDevice>* devices;
  PulseLevel* level;
  bool found = false;
};

// The 0 means not to wait for pa_threaded_mainloop_accept, which the waits here don't call;
// otherwise the event thread would stall.
void SignalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// Two channels at 65536 and 32768 read as 49152.
std::uint32_t AverageVolume(const pa_cvolume& v) { return pa_cvolume_avg(&v); }

// One answer of a source or sink query: its volume and mute into the level.
template <class Info>
void TakeLevel(pa_context*, const Info* info, int eol, void* data) {
  auto* s = static_cast<ListState*>(data);
  // libpulse calls with eol 0 for an entry and once more to end the list, or with a negative eol
  // on an error such as an unknown name, which leaves found false.
  if (eol == 0 && info) {
    s->level->volume = AverageVolume(info->volume);
    s->level->channels = info->volume.channels;
    s->level->mute = info->mute != 0;
    s->found = true;
  }
  SignalLoop(s->loop);
}

}  // namespace

PulseConnection::PulseConnection() = default;

PulseConnection::~PulseConnection() { Disconnect(); }

void PulseConnection::Lock() {
  if (m_loop) pa_threaded_mainloop_lock(m_loop);
}

void PulseConnection::Unlock() {
  if (m_loop) pa_threaded_mainloop_unlock(m_loop);
}

bool PulseConnection::IsReady() const {
  if (!m_loop || !m_context) return false;
  // The event thread changes the context's state, so it is read under the lock.
  pa_threaded_mainloop_lock(m_loop);
  const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
  pa_threaded_mainloop_unlock(m_loop);
  return ready;
}

bool PulseConnection::Connect(const char* clientName, int timeoutMs) {
  if (IsReady()) return true;
  // Clears away a failed or dropped connection, since a context can't be connected twice.
  Disconnect();
  m_loop = pa_threaded_mainloop_new();
  if (!m_loop) return false;
  m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName);
  if (!m_context) {
    Disconnect();
    return false;
  }
  // Also wakes RunOperation when the connection breaks, so a pending request does not wait for
  // ever.
  pa_context_set_state_callback(
      m_context, [](pa_context*, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); }, m_loop);
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(m_loop) < 0) {
    Disconnect();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ready = false;
  pa_threaded_mainloop_lock(m_loop);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) {
      ready = true;
      break;
    }
    // A failed or closed context ends the wait at once; the states on the way to ready keep it
    // going until the deadline.
    if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) break;
    // The state callback signals; a short timed wait keeps the deadline honest.
    pa_threaded_mainloop_unlock(m_loop);
    struct timespec pause {
      0, 5 * 1000 * 1000
    };
    nanosleep(&pause, nullptr);
    pa_threaded_mainloop_lock(m_loop);
  }
  pa_threaded_mainloop_unlock(m_loop);
  // Called after unlocking, because stopping the loop with its lock held would deadlock.
  if (!ready) Disconnect();
  return ready;
}

// Stopping the thread first means no callback can run while the context is taken down; the loop is
// freed last because the context uses its API. The caller must not hold the loop lock. With the
// pointers nulled, a second call does nothing.
void PulseConnection::Disconnect() {
  if (m_loop) pa_threaded_mainloop_stop(m_loop);
  if (m_context) {
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
  if (m_loop) {
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  }
}

bool PulseConnection::RunOperation(const std::function<pa_operation*()>& start) {
  if (!m_loop || !m_context) return false;
  pa_threaded_mainloop_lock(m_loop);
  bool ok = false;
  if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
    if (pa_operation* op = start()) {
      while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY) break;
        // Waiting releases the lock so the event thread can deliver the answer. A signal may be
        // meant for another waiter or mark a single list entry, so the state is checked again
        // after each one.
        pa_threaded_mainloop_wait(m_loop);
      }
      // Done means that the exchange finished, not that the server agreed; callers look at found
      // or success as well.
      ok = pa_operation_get_state(op) == PA_OPERATION_DONE;
      pa_operation_unref(op);
    }
  }
  pa_threaded_mainloop_unlock(m_loop);
  return ok;
}

// A failed query gives the same empty list as a server without devices.
std::vector<PulseDevice> PulseConnection::Sinks() {
  std::vector<PulseDevice> devices;
  ListState state{m_loop, &devices, nullptr};
  RunOperation([&] {
    return pa_context_get_sink_info_list(
        m_context,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* s = static_cast<ListState*>(data);
          if (eol == 0 && info)
            s->devices->push_back(
                {info->index, info->name ? info->name : "", info->description ? info->description : ""});
          SignalLoop(s->loop);
        },
        &state);
  });
  return devices;
}

std::vector<PulseDevice> PulseConnection::Sources() {
  std::vector<PulseDevice> devices;
  ListState state{m_loop, &devices, nullptr};
  RunOperation([&] {
    return pa_context_get_source_info_list(
        m_context,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* s = static_cast<ListState*>(data);
          // A monitor of a sink is not a recording device of its own.
          if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX)
            s->devices->push_back(
                {info->index, info->name ? info->name : "", info->description ? info->description : ""});
          SignalLoop(s->loop);
        },
        &state);
  });
  return devices;
}

namespace {
struct ServerState {
  pa_threaded_mainloop* loop;
  std::string sink, source;
};
}  // namespace

// Empty when the server names no default and also when the query failed.
std::string PulseConnection::DefaultSinkName() {
  ServerState state{m_loop, {}, {}};
  RunOperation([&] {
    return pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* s = static_cast<ServerState*>(data);
          if (info) {
            s->sink = info->default_sink_name ? info->default_sink_name : "";
            s->source = info->default_source_name ? info->default_source_name : "";
          }
          SignalLoop(s->loop);
        },
        &state);
  });
  return state.sink;
}

std::string PulseConnection::DefaultSourceName() {
  ServerState state{m_loop, {}, {}};
  RunOperation([&] {
    return pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* s = static_cast<ServerState*>(data);
          if (info) s->source = info->default_source_name ? info->default_source_name : "";
          SignalLoop(s->loop);
        },
        &state);
  });
  return state.source;
}

bool PulseConnection::GetLevel(bool source, const std::string& name, PulseLevel* out) {
  PulseLevel level;
  ListState state{m_loop, nullptr, &level};
  const bool ran = RunOperation([&]() -> pa_operation* {
    if (source) return pa_context_get_source_info_by_name(m_context, name.c_str(), &TakeLevel<pa_source_info>, &state);
    return pa_context_get_sink_info_by_name(m_context, name.c_str(), &TakeLevel<pa_sink_info>, &state);
  });
  if (!ran || !state.found) return false;
  // A null out makes this a plain test of whether the server knows the device.
  if (out) *out = level;
  return true;
}

namespace {
struct SuccessState {
  pa_threaded_mainloop* loop;
  bool success = false;
};
void OnSuccess(pa_context*, int success, void* data) {
  auto* s = static_cast<SuccessState*>(data);
  s->success = success != 0;
  SignalLoop(s->loop);
}
}  // namespace

bool PulseConnection::SetVolume(bool source, const std::string& name, std::uint32_t volume, std::uint8_t channels) {
  pa_cvolume v;
  // Gives every channel the same volume, so a difference between left and right is levelled out. A
  // channel count of 0 is raised to 1, since a volume needs at least one.
  pa_cvolume_set(&v, channels ? channels : 1, static_cast<pa_volume_t>(volume));
  SuccessState state{m_loop};
  const bool ran = RunOperation([&] {
    return source ? pa_context_set_source_volume_by_name(m_context, name.c_str(), &v, OnSuccess, &state)
                  : pa_context_set_sink_volume_by_name(m_context, name.c_str(), &v, OnSuccess, &state);
  });
  return ran && state.success;
}

bool PulseConnection::SetMute(bool source, const std::string& name, bool mute) {
  SuccessState state{m_loop};
  const bool ran = RunOperation([&] {
    return source ? pa_context_set_source_mute_by_name(m_context, name.c_str(), mute, OnSuccess, &state)
                  : pa_context_set_sink_mute_by_name(m_context, name.c_str(), mute, OnSuccess, &state);
  });
  return ran && state.success;
}

bool PulseConnection::SetDefaultSource(const std::string& name) {
  SuccessState state{m_loop};
  const bool ran =
      RunOperation([&] { return pa_context_set_default_source(m_context, name.c_str(), OnSuccess, &state); });
  return ran && state.success;
}

}  // namespace audio
