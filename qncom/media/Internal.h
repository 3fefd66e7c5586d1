#pragma once
// Shared pieces of the encoder and decoder objects.

#include "MediaProtocol.h"
#include "TestSignals.h"

#include <qncom/qnmedia.h>

#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qnmedia {

// A table of live objects by 32-bit handle (never reused in a process).
template <class T>
class HandleTable {
 public:
  uint32_t add(std::shared_ptr<T> object) {
    std::lock_guard lock(m_mutex);
    const uint32_t h = m_next++;
    m_objects[h] = std::move(object);
    return h;
  }
  std::shared_ptr<T> find(uint32_t h) {
    std::lock_guard lock(m_mutex);
    auto it = m_objects.find(h);
    return it == m_objects.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> remove(uint32_t h) {
    std::lock_guard lock(m_mutex);
    auto it = m_objects.find(h);
    if (it == m_objects.end()) return nullptr;
    auto object = std::move(it->second);
    m_objects.erase(it);
    return object;
  }

 private:
  std::mutex m_mutex;
  std::map<uint32_t, std::shared_ptr<T>> m_objects;
  uint32_t m_next = 1;
};

// An I420 frame as an owned 32-bit image of the same size.
QImage I420ToImage(const I420Frame& frame);

// The far end of the echo canceller: what the decoders play, for every encoder.
void FeedEchoReference(const int16_t* pcm, int frames, int sampleRate, int channels);
struct EchoReference;

WAVEFORMATEX PcmFormat(int sampleRate, int channels);

}  // namespace qnmedia
