#pragma once
// The resample plans a thread keeps for its next calls (resample.cpp): which source columns and
// rows a destination's take, with which weights, for each size it made lately.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <quorvel/dib/detail/resample_kernel.h>

namespace quorvel::dib::detail {

// How one destination row is made: its first source row and its vertical stage.
struct ExactRowPlan {
    std::int64_t whole = 0;  // source row iy
    StageForm form = StageForm::Double;
    std::int32_t weight = 0;
    float nearWeight = 0.0f;
    float farWeight = 0.0f;
};

// The plans of the calling thread's latest calls, for its next call of one of their sizes, which
// needs the same ones: a call that repeats a size (frames of a video, a batch of photos, a view
// redrawn, a few sizes in turn) then starts working at once. Making them weighs most on the
// calls that are quick otherwise: a 1920 x 1080 destination's column plan alone costs a third
// of its interpolation on fifteen threads. Per thread, so that no lock is taken (nor held
// across a fork); the least recently used go first once a thread keeps more than kMostPlans of
// a kind or kMostBytes in all, so that what it keeps stays small beside the pixels it made.
// One thread's, used by that thread alone.
class RecentExactPlans {
  public:
    struct ColumnKey {
        const void* kernel = nullptr;
        std::int64_t destWidth = 0;
        float scale = 0.0f;
        std::int64_t sourceStride = 0;
        bool operator==(const ColumnKey&) const = default;
    };
    struct RowKey {
        const void* kernel = nullptr;
        std::int64_t destHeight = 0;
        float scale = 0.0f;
        bool operator==(const RowKey&) const = default;
    };

    // The column plan for `key`, made by `make` unless kept; it stays where it is until Trim.
    template <typename Make>
    ExactPlan& Columns(const ColumnKey& key, const Make& make) {
        if (ColumnEntry* kept = Use(columns_, key)) {
            return *kept->plan;
        }
        auto plan = std::make_unique<ExactPlan>(make());
        columns_.push_back({key, std::move(plan), ++clock_});
        return *columns_.back().plan;
    }

    // The kept row plan for `key`, or null; it stays where it is until Remember or Trim.
    const std::vector<ExactRowPlan>* Rows(const RowKey& key) {
        RowEntry* kept = Use(rows_, key);
        return kept != nullptr ? &kept->rows : nullptr;
    }

    // Keeps a complete row plan for the next calls, if there is room for its entry: the call
    // it was made for is done by now either way.
    void Remember(const RowKey& key, std::vector<ExactRowPlan>&& rows) noexcept {
        try {
            rows_.push_back({key, std::move(rows), ++clock_});
        } catch (const std::bad_alloc&) {
        }
    }

    // Lets go of the least recently used plans beyond the limits: at the end of every call,
    // however it ends.
    void Trim() noexcept {
        while (columns_.size() > kMostPlans || rows_.size() > kMostPlans ||
               ((!columns_.empty() || !rows_.empty()) && Bytes() > kMostBytes)) {
            const auto oldestColumns = Oldest(columns_);
            const auto oldestRows = Oldest(rows_);
            const bool dropColumns =
                oldestRows == rows_.end() ||
                (oldestColumns != columns_.end() && oldestColumns->used < oldestRows->used);
            if (dropColumns) {
                columns_.erase(oldestColumns);
            } else {
                rows_.erase(oldestRows);
            }
        }
    }

  private:
    static constexpr std::size_t kMostPlans = 8;
    static constexpr std::size_t kMostBytes = std::size_t{1} << 20;

    struct ColumnEntry {
        ColumnKey key;
        std::unique_ptr<ExactPlan> plan;
        std::uint64_t used = 0;
    };
    struct RowEntry {
        RowKey key;
        std::vector<ExactRowPlan> rows;
        std::uint64_t used = 0;
    };

    // The entry for `key`, marked as the latest used, or null.
    template <typename Entries, typename Key>
    typename Entries::value_type* Use(Entries& entries, const Key& key) {
        for (auto& entry : entries) {
            if (entry.key == key) {
                entry.used = ++clock_;
                return &entry;
            }
        }
        return nullptr;
    }

    template <typename Entries>
    static typename Entries::iterator Oldest(Entries& entries) {
        return std::min_element(entries.begin(), entries.end(),
                                [](const auto& a, const auto& b) { return a.used < b.used; });
    }

    [[nodiscard]] std::size_t Bytes() const {
        std::size_t bytes = 0;
        for (const ColumnEntry& entry : columns_) {
            bytes += entry.plan->HeldBytes();
        }
        for (const RowEntry& entry : rows_) {
            bytes += entry.rows.capacity() * sizeof(ExactRowPlan);
        }
        return bytes;
    }

    std::vector<ColumnEntry> columns_;
    std::vector<RowEntry> rows_;
    std::uint64_t clock_ = 0;
};

}  // namespace quorvel::dib::detail
