"""Test-side client pieces for the Studio UI protocol (decoder of the viewer's messages)."""
