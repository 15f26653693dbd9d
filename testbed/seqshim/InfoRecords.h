#pragma once

#include "BusProtocol.h"
#include "SequencerTables.h"

#include <cstddef>

// alsa-lib's info types are the kernel's structures under another name. Their
// layout lives in KernelLayouts.cpp alone, because <sound/asequencer.h> and
// <alsa/asoundlib.h> cannot share a translation unit; these helpers move the
// bus's records in and out of them.
struct _snd_seq_client_info;
struct _snd_seq_port_info;
struct _snd_seq_system_info;
struct _snd_seq_port_subscribe;
struct _snd_seq_query_subscribe;

namespace tarnwick::seqshim
{

int clientOf (const _snd_seq_client_info* info);
void store (_snd_seq_client_info* info, const seqbus::ClientRecord& record);

seqbus::Address addressOf (const _snd_seq_port_info* info);
void store (_snd_seq_port_info* info, const seqbus::PortRecord& record);

void store (_snd_seq_system_info* info, const seqbus::SystemRecord& record);

seqbus::Subscription load (const _snd_seq_port_subscribe* info);
void store (_snd_seq_port_subscribe* info, const seqbus::Subscription& record);

struct SubsQueryRequest
{
    seqbus::Address root;
    seqbus::SubsQuery type = seqbus::SubsQuery::read;
    int index = 0;
};
SubsQueryRequest load (const _snd_seq_query_subscribe* info);
void store (_snd_seq_query_subscribe* info, const seqbus::SubsQueryResult& result);

} // namespace tarnwick::seqshim
