// A list of shared reference systems in the order the map view keeps them, for the dialog tests.
#ifndef ORVANTA_TESTS_APP_DIALOGS_CRS_LIST_FIXTURE_H
#define ORVANTA_TESTS_APP_DIALOGS_CRS_LIST_FIXTURE_H

#include <initializer_list>
#include <vector>

#include "app/core/map_model.h"

struct CrsList {
  std::vector<orvanta::MapCrs *> items;
  explicit CrsList(std::initializer_list<const char *> names) {
    for (const char *name : names) {
      items.push_back(new orvanta::MapCrs(name));
      if (items.size() > 1) items[items.size() - 2]->SetNext(items.back());
    }
  }
  ~CrsList() {
    for (auto *item : items) delete item;
  }
  CrsList(const CrsList &) = delete;
  CrsList &operator=(const CrsList &) = delete;
  const orvanta::MapCrs *First() const { return items.empty() ? nullptr : items.front(); }
};

#endif
