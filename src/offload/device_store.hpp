// One record per device number, kept in host memory: the device threads of a
// parallel region store their own at the same time, readers look them up when
// no device thread is copying.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace offload_detail {

template <class T>
class TDEVICESTORE {
 public:
  void put(int device, std::unique_ptr<T> record) {
    const std::lock_guard<std::mutex> lock(mutex_);
    records_[device] = std::move(record);
  }
  const T* get(int device) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(device);
    return it == records_.end() ? nullptr : it->second.get();
  }
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

 private:
  std::mutex mutex_;
  std::map<int, std::unique_ptr<T>> records_;
};

}  // namespace offload_detail
