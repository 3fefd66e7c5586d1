// The sound server's client library, opened by the first sound played or the
// first mixer call.
#include <pulse/pulseaudio.h>

#include "LazyLibrary.h"

namespace {
// Every PA line below opens this one name, so all forwarders share a single loaded library. The
// number at the end is its ABI version and has to fit the PulseAudio headers included above.
constexpr const char* kPulse = "libpulse.so.0";
}

// Fills in the library so that a line holds only the function's own declaration. The name passes
// through one macro more than in the other forwarder files and is macro-expanded on the way,
// before LAZYLOAD_FORWARD turns it into the string to look up. A function that the headers also
// define as a macro would therefore be looked up under the expanded name.
#define PA(ret, name, params, args) LAZYLOAD_FORWARD(kPulse, ret, name, params, args)

// Arguments and results pass through untouched, so PulseAudio's own rules stay with the caller.
// The forwarders take no lock: once the threaded main loop runs, calls on its contexts, streams
// and operations need pa_threaded_mainloop_lock, except from callbacks, which already run with it
// held. A returned pa_operation belongs to the caller, who gives it back with pa_operation_unref.
// Callbacks go to the real library as plain pointers and are called from there directly, without
// passing a forwarder.
PA(pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), ())
PA(void, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
PA(int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m))
PA(void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
PA(void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
PA(void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
PA(void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
PA(void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * m, int wait_for_accept), (m, wait_for_accept))
PA(pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m), (m))

PA(pa_context*, pa_context_new, (pa_mainloop_api * api, const char* name), (api, name))
PA(void, pa_context_unref, (pa_context * c), (c))
PA(int, pa_context_connect, (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
   (c, server, flags, api))
PA(void, pa_context_disconnect, (pa_context * c), (c))
PA(pa_context_state_t, pa_context_get_state, (const pa_context* c), (c))
PA(void, pa_context_set_state_callback, (pa_context * c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata))
PA(pa_operation*, pa_context_get_server_info, (pa_context * c, pa_server_info_cb_t cb, void* userdata),
   (c, cb, userdata))
PA(pa_operation*, pa_context_get_sink_info_by_name,
   (pa_context * c, const char* name, pa_sink_info_cb_t cb, void* userdata), (c, name, cb, userdata))
PA(pa_operation*, pa_context_get_sink_info_list, (pa_context * c, pa_sink_info_cb_t cb, void* userdata),
   (c, cb, userdata))
PA(pa_operation*, pa_context_get_source_info_by_name,
   (pa_context * c, const char* name, pa_source_info_cb_t cb, void* userdata), (c, name, cb, userdata))
PA(pa_operation*, pa_context_get_source_info_list, (pa_context * c, pa_source_info_cb_t cb, void* userdata),
   (c, cb, userdata))
PA(pa_operation*, pa_context_set_default_source,
   (pa_context * c, const char* name, pa_context_success_cb_t cb, void* userdata), (c, name, cb, userdata))
PA(pa_operation*, pa_context_set_sink_mute_by_name,
   (pa_context * c, const char* name, int mute, pa_context_success_cb_t cb, void* userdata),
   (c, name, mute, cb, userdata))
PA(pa_operation*, pa_context_set_source_mute_by_name,
   (pa_context * c, const char* name, int mute, pa_context_success_cb_t cb, void* userdata),
   (c, name, mute, cb, userdata))
PA(pa_operation*, pa_context_set_sink_volume_by_name,
   (pa_context * c, const char* name, const pa_cvolume* volume, pa_context_success_cb_t cb, void* userdata),
   (c, name, volume, cb, userdata))
PA(pa_operation*, pa_context_set_source_volume_by_name,
   (pa_context * c, const char* name, const pa_cvolume* volume, pa_context_success_cb_t cb, void* userdata),
   (c, name, volume, cb, userdata))

PA(pa_operation_state_t, pa_operation_get_state, (const pa_operation* o), (o))
PA(void, pa_operation_unref, (pa_operation * o), (o))

PA(int, pa_sample_spec_valid, (const pa_sample_spec* spec), (spec))
PA(pa_volume_t, pa_cvolume_avg, (const pa_cvolume* a), (a))
PA(pa_cvolume*, pa_cvolume_set, (pa_cvolume * a, unsigned channels, pa_volume_t v), (a, channels, v))

PA(pa_stream*, pa_stream_new, (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map),
   (c, name, ss, map))
PA(void, pa_stream_unref, (pa_stream * s), (s))
PA(int, pa_stream_connect_playback,
   (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags, const pa_cvolume* volume,
    pa_stream* sync_stream),
   (s, dev, attr, flags, volume, sync_stream))
PA(int, pa_stream_disconnect, (pa_stream * s), (s))
PA(pa_operation*, pa_stream_drain, (pa_stream * s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata))
PA(void, pa_stream_set_state_callback, (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
PA(void, pa_stream_set_write_callback, (pa_stream * s, pa_stream_request_cb_t cb, void* userdata), (s, cb, userdata))
PA(int, pa_stream_write,
   (pa_stream * s, const void* data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset, pa_seek_mode_t seek),
   (s, data, nbytes, free_cb, offset, seek))
