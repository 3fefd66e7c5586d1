#include "core/Singleton.h"

#include <map>
#include <memory>
#include <string>

SingletonBase::~SingletonBase() = default;

namespace singleton_detail {

Slot& SlotFor(const char* typeName) {
  // Leaked on purpose: instances that live until process exit may be touched
  // by static destructors of any module.
  static std::mutex* registryLock = new std::mutex;
  static auto* registry = new std::map<std::string, std::unique_ptr<Slot>>;
  std::lock_guard<std::mutex> guard(*registryLock);
  std::unique_ptr<Slot>& slot = (*registry)[typeName];
  if (!slot) slot = std::make_unique<Slot>();
  return *slot;
}

}  // namespace singleton_detail
