// The transport library's own log lines (a malformed frame, a failed dial,
// a refused send...) go into the client's daily log.
#pragma once

// Connects the transport's log (qncom_set_log) to the process-wide Logger;
// its levels are the Logger's level bits. Start-up calls it first thing.
void ConnectTransportLog();
