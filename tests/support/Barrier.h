#pragma once

// Proving that something did NOT happen, without waiting out a time.
//
// The server handles each connection's packets in order and sends each connection its packets in
// order. So a marker that a peer sends through the server and gets back (a barrier round trip)
// shows that the server has handled everything that peer sent before, and that everything the
// server sent that peer before has arrived. A test that checks that an action had no effect on
// another peer runs the barrier of the acting peer, then the barrier of the watching peer, and
// then looks:
//
//     a->Send(...);                    // must not reach c
//     ASSERT_TRUE(Barrier(*a, *c));
//     EXPECT_FALSE(c->Received(...));
//
// Peers with a Barrier() of their own: TRawClient (tests/server/ServerPeer.h) and TPeopleClient
// (tests/client/PeopleKit.h), and with them every kit built on them.

// Runs each peer's barrier round trip in turn; false when a marker did not come back.
template <class... TPeer> bool Barrier(TPeer &...peers) { return (peers.Barrier() && ...); }
