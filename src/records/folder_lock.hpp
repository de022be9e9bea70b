#pragma once
// One run at a time in a folder: two runs writing the same numbered files
// would mix their records and both end as a success. The lock is an advisory
// lock on the folder itself (no lock file is left behind), held until the
// process ends; the system releases it when the process dies.

namespace lumband {

class FolderLock {
 public:
  // Locks the working folder, or stops the run with " the folder DIR is
  // busy: another lumband run is writing there" before any file is touched.
  FolderLock();
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace lumband
