// The place of a user's address: a short-lived worker asks the IP-location
// page of the service (GET <endpoint>?ip=<address>, a JSON answer) and posts
// the finished, escaped line to the room window (WM_USER+155, an owned
// CString), which shows it as a system line.
#pragma once

#include <string>

#include <platform/cstring.h>
#include <platform/window.h>

struct IpLocationRequest {
  HWND room = nullptr;
  CString ip;
  CString prefix;  // the line's head, already HTML
  CString url;
};

// "该IP解析出错" unless the answer is JSON with an integral `code` 0; then
// "<country><region><city><county> <isp>", escaped for a pane.
CString ParseIpLocationAnswer(const std::string& body);
// The line's head: with the address for the patrol level (27), else without.
CString IpLocationPrefix(const CString& userLinkHtml, const CString& ip, bool showAddress);
// The query address: the site value "iplocation" or, without one,
// "http://<site domain>/service/getIpInfo.php"; ip is URL-encoded.
CString IpLocationUrl(const CString& ip);
// The worker's whole job, on the calling thread: the finished line.
CString LookUpIpLocation(const IpLocationRequest& request);
// Starts the worker; it posts the line when done.
void StartIpLocationLookup(IpLocationRequest request);
