#include "screens/ecran_api.h"

#include "screens/ecran.h"

uint16_t ecran_row_move_value(const std::vector<uint16_t>& values, uint32_t source, uint32_t target,
                              uint16_t* out) {
  uint32_t lower = 0, upper = 0;
  if (source < target) {
    lower = values[target];
    upper = target + 1u < values.size() ? values[target + 1u] : lower + 2u * ECRAN_SEQUENCE_STEP;
  } else {
    lower = target ? values[target - 1u] : 0;
    upper = values[target];
  }
  uint32_t middle = (lower + upper) / 2u;
  if (lower >= middle || middle > UINT16_MAX) return 0;
  *out = static_cast<uint16_t>(middle);
  return 1;
}

std::vector<uint16_t> ecran_row_renumber(uint32_t count, uint32_t source, uint32_t target) {
  if (count >= UINT16_MAX) err_raise(ECRAN_ERR_TABLES);
  uint32_t step = ECRAN_SEQUENCE_STEP;
  if (uint64_t{count} * step > UINT16_MAX) step = UINT16_MAX / count;
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < count; ++i)
    if (i != source) order.push_back(i);
  order.insert(order.begin() + target, source);
  std::vector<uint16_t> out(count);
  for (uint32_t place = 0; place < count; ++place)
    out[order[place]] = static_cast<uint16_t>((place + 1u) * step);
  return out;
}
