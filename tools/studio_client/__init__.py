"""The reference browser peer of the "Studio UI" protocol: a WebSocket endpoint and server for the
headless Studio, a scripted browser client, the wire decoder, a rasteriser of decoded frames and a
PNG writer. Loopback only; see README.md beside this file."""
