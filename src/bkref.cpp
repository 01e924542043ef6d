/*
 * Supplies SharedRef's counter records from one pool, created on first use, and takes them back
 * after the last release.
 */
#include "bkref.h"

// Starts at 1 so that releasing the last empty reference never frees it.
ref_count_rec_t ref_count_rec_t::null_ref = {1, nullptr, nullptr};

ObjectPool* pmsREF = nullptr;

ref_count_rec_t* ref_count_rec_t::create(void* object, void (*deleteObject)(void*)) {
    if (!pmsREF) pmsREF = ObjectPool::create(sizeof(ref_count_rec_t), &pmsREF);
    ref_count_rec_t* record = static_cast<ref_count_rec_t*>(pmsREF->allocate());
    // Already counts the reference being made, so SharedRef's raw-pointer constructor must not add
    // one.
    record->refCount = 1;
    record->object = object;
    record->deleteObject = deleteObject;
    return record;
}

void ref_count_rec_t::destroy(ref_count_rec_t* record) {
    if (record == &null_ref || !pmsREF) return;
    pmsREF->release(record);
}
