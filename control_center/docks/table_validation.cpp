/*
 * Collects a model's row checks and binary image into one value; a null model keeps the defaults,
 * with length 0.
 */
#include "table_validation.h"

#include "telbus_table_model.h"

TableValidation TableValidation::of(TelbusTableModel *model)
{
    TableValidation v;
    if (!model)
        return v;
    model->validateRows(&v.ackOrderOk, &v.timeOk);
    v.length = model->binaryQueueImage(&v.image);
    if (v.length <= 0)
        v.image.clear();
    return v;
}
