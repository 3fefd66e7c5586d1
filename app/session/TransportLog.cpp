/*
 * Sends the transport library's log lines to the client's Logger under the "qncom" tag.
 */
#include "QnComSession/TransportLog.h"

#include "qncom/qncom.h"
#include "uiskin/Logger.h"

namespace {

void WriteTransportLine(int level, const char* line) {
  Logger::Instance().Write(level, "qncom", 0, "%s", line ? line : "");
}

}  // namespace

void ConnectTransportLog() { qncom_set_log(&WriteTransportLine); }
