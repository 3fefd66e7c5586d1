// The member-picture manager: the process-wide cache of member icons, level
// pictures and avatars, shared by the lobby and the rooms. Created on first
// use and deleted when the main frame goes.
#pragma once

#include "core/Singleton.h"

class CMemberBmpMgr : public Singleton<CMemberBmpMgr> {
 public:
  CMemberBmpMgr() = default;
  ~CMemberBmpMgr() override = default;
};
