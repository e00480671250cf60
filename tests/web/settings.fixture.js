// Stand-in for the generated settings module: the development backend's values.
export const base_url = "https://localhost:54321";
export const anon_key = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6ImJyaXZlbGxvY2FsZGV2cHJvajAwIiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjU4MDAwMDAsImV4cCI6MjA4MTE2MDAwMH0.U9tdXh3A9Oxu3jbLJcDTRDTjO1DOts73Uh2jr1qdxn8";
export const signup_url = "https://localhost:54321/auth/signup";
export const font_service_url = "https://fonts.googleapis.com";
