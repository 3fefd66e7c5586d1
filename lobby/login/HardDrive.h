// Machine identification: the serial number of the machine's first fixed
// disk, sent to the login server as "harddrv" with every negotiation.
//
// Four ways to the disk are tried in order, because each works only for some
// disk types and access rights; none needs administrator rights:
//   testA  ReadByIdentify      the ATA IDENTIFY data of the disk device
//                              (HDIO_GET_IDENTITY; needs read access to it)
//   testD  ReadByScsiMiniport  the SCSI unit serial number page the kernel
//                              exports (sysfs device/vpd_pg80)
//   testC  ReadByStorageQuery  the device description the kernel exports
//                              (sysfs device/serial, serial and device/model)
//   testB  ReadBySmart         the disk's persistent name (/dev/disk/by-id)
// A text, once stored, is never replaced: the first way that finds a value
// decides it. Serial numbers never appear in the log.
//
// The device calls can block in a driver, so the lobby asks through
// MachineSerialQuery, which reads on a thread of its own and waits only a
// short time for the answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <platform/types.h>

class HardDrive {
 public:
  // root prefixes /sys and /dev (tests point it at a fixture tree).
  explicit HardDrive(std::string root = {});

  BOOL ReadByIdentify();
  BOOL ReadByScsiMiniport();
  BOOL ReadByStorageQuery();
  BOOL ReadBySmart();
  // IDENTIFY words to the serial (words 10..19) and the model (27..46).
  void PrintIdeInfo(const WORD words[256]);

  // The four ways in order, stopping at the first that answers; the serial
  // as a wide text without white space at either end (empty when none).
  std::wstring ReadSerial();

  const std::string& Serial() const { return m_serial; }
  const std::string& Model() const { return m_model; }
  // The kernel name of the first fixed disk ("sda", "nvme0n1"); empty when
  // there is none.
  const std::string& DiskName() const { return m_disk; }

 private:
  void StoreSerial(const std::string& serial);
  void StoreModel(const std::string& model);
  std::string BlockPath(const std::string& tail) const;

  std::string m_root;
  std::string m_disk;
  std::string m_serial;
  std::string m_model;
};

// Text of IDENTIFY words first..last: each word's high byte, then its low
// byte; trailing white space removed.
std::string IdentifyWordsText(const WORD words[256], int first, int last);
// A serial is usable when its first or its twentieth character is a letter
// or a digit.
bool IsUsableSerial(const std::string& serial);
// Decodes a device-description text that may come as hexadecimal pairs
// ("3457..." for "4W..."): pairs to bytes, with swap the two bytes of each
// pair exchanged; a text that is not hexadecimal stays as it is when all its
// characters are printable, else gives an empty text. White space at both
// ends is removed.
std::string DecodeDescriptorText(const std::string& text, bool swap);
// The kernel name of the first fixed disk under root: the lowest-named block
// device that is not removable and not a loop, RAM, mapper, RAID, optical,
// floppy or network block device.
std::string FindFirstDisk(const std::string& root);

// Reads the serial once on a thread of its own. Get waits at most timeoutMs
// (0 or below: the default of 1500 ms) and gives the serial, or an empty
// text when the read has not finished (it goes on and a later Get may have
// it). Safe to destroy while the reader still runs.
class MachineSerialQuery {
 public:
  static constexpr std::int64_t kDefaultTimeoutMs = 1500;

  explicit MachineSerialQuery(std::string root = {});
  // Reads with the given function instead of the disk (tests).
  explicit MachineSerialQuery(std::function<std::wstring()> reader);
  void Start();
  std::wstring Get(std::int64_t timeoutMs);
  // Without waiting: true and the serial once the worker has answered.
  bool TryGet(std::wstring& serial) const;
  // Called once on the worker's thread when the serial is there (at once,
  // on the calling thread, when it already is).
  void OnReady(std::function<void()> ready);

 private:
  struct State {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::wstring serial;
    std::function<void()> ready;
  };
  std::function<std::wstring()> m_reader;
  std::shared_ptr<State> m_state;
  bool m_started = false;
};
